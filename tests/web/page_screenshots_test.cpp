// `make screenshots`: a PNG of every screen at the window's default size and at its minimum,
// against the simulated instrument. Runs only when ORVEL6_SCREENSHOTS names the folder to
// write into.
#include "page_fixture.h"

#ifdef ORVEL6_PAGE_TESTS

#include <cstdlib>

namespace orvel6::pagetest {
namespace {

struct Shot {
    const char* name;
    const char* show;  // JavaScript that brings the screen up
};

const Shot shots[] = {
    {"editor", "O6.app.show('editor'); document.querySelectorAll('.subtab')[0].click()"},
    {"editor-modulation", "O6.app.show('editor'); document.querySelectorAll('.subtab')[1].click()"},
    {"editor-voices", "O6.app.show('editor'); document.querySelectorAll('.subtab')[2].click()"},
    {"editor-preset", "O6.app.show('editor'); document.querySelectorAll('.subtab')[3].click()"},
    {"library", "O6.app.show('library')"},
    {"device", "O6.app.show('device')"},
    {"settings", "O6.app.show('settings')"},
    {"firmware", "O6.app.show('firmware')"},
    {"service", "O6.app.show('service')"},
};

struct Size {
    const char* suffix;
    int width, height;
};

const Size sizes[] = {{"", 1340, 900}, {"-900x500", 900, 500}};

// The instrument starts from the configurator's own init preset, as in `make run`.
struct Screenshots : PageFixture {
    Screenshots() {
        const fs::path init = fs::path(ORVEL6_BINARY_DIR) / "resources" / "init.orv6";
        if (fs::exists(init)) {
            const std::string bytes = readFile(init);
            initImage.assign(bytes.begin(), bytes.end());
        }
    }
};

TEST_F(Screenshots, OfEveryScreenAtTheDefaultAndTheMinimumSize) {
    const char* folder = std::getenv("ORVEL6_SCREENSHOTS");
    if (!folder || !*folder) GTEST_SKIP() << "set ORVEL6_SCREENSHOTS to a folder to write the screenshots";
    fs::create_directories(folder);
    ASSERT_TRUE(connected());
    ASSERT_TRUE(pump([&] { return model().editBuffer.has_value() && model().presetChannel >= 1; }));
    run("T.click('Diagnostics')");
    // A few edits, so that the pictures show routed modulation and knobs moved from the preset.
    run("O6.app.show('editor'); document.querySelectorAll('.subtab')[1].click()");
    for (const char* cell : {"6, 0, 0.6", "8, 1, 0.35", "13, 5, 0.8", "3, 2, 0.25"}) {
        run(std::string("var c = [") + cell + "];"
            "document.querySelector('td.cell[data-d=\"' + c[0] + '\"][data-s=\"' + c[1] + '\"]').click();"
            "T.setRange(T.all('.cell-editor input[type=range]')[0], c[2])");
    }
    run("document.querySelectorAll('.subtab')[0].click()");
    run("T.setRange(T.param('envelope', 'Attack').querySelector('input'), 0.3)");
    run("T.setRange(T.param('resonator', 'Feedback').querySelector('input'), 0.7)");
    pump([&] { return model().editBuffer && model().editBuffer->groups[0].depth(13, 5) > 0.5f; }, 10);
    for (const Size& size : sizes) {
        gtk_window_resize(GTK_WINDOW(window), size.width, size.height);
        ASSERT_TRUE(pump([&] { return ask("return window.innerWidth") == size.width; })) << "the window did not resize";
        for (const Shot& shot : shots) {
            run(shot.show);
            pump([] { return false; }, 0.5);  // let the page draw the latest push
            const std::string path = (fs::path(folder) / (std::string(shot.name) + size.suffix + ".png")).string();
            bool done = false, ok = false;
            view->SaveSnapshot(path, [&](bool result) { done = true; ok = result; });
            ASSERT_TRUE(pump([&] { return done; }));
            EXPECT_TRUE(ok) << path;
        }
    }
}

}  // namespace
}  // namespace orvel6::pagetest

#endif

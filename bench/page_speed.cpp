// Speed as the user feels it: the real page in the application's web view on a private X server,
// against a real Instance and its simulated instrument, with the Instance ticking every 5 ms of
// real time as the application's timer makes it. From the page's own clock: how long the page
// takes to take in one pushed model and lay the visible screen out again (the editor at rest and
// while a knob or a depth is dragged, the library with every slot named, the firmware screen
// with long change logs); an edit's way, from the page's gesture to the frame leaving the
// transport, and from the instrument's report of a knob to the page showing it, on the wall
// clock both sides share; and the native side of a tick that pushes.
//
// A figure above its goal is printed as such; only a page or instrument that never gets there
// fails the run. --quick takes a few samples of each.
#include "web/page_fixture.h"

#ifdef ORVEL6_PAGE_TESTS

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "protocol/downloads.h"
#include "protocol/parameters.h"
#include "support/fault_transport.h"
#include "support/local_http_server.h"
#include "support/model_fixtures.h"

namespace orvel6::pagetest {
namespace {

constexpr double tickMs = 5.0;
// A quarter of a 60 Hz frame: a drag stays smooth.
constexpr double updateGoalMs = 4.0;
constexpr double wireGoalTicks = 1.0;
// A report from the instrument waits for the next tick's push, then the page draws it.
constexpr double shownGoalMs = tickMs + updateGoalMs;

// The firmware screen is measured with the largest change logs and version list the download
// limits let in.
constexpr size_t changelogBytes = downloads::changeLog.maxBytes;
constexpr int firmwareVersions = int(downloads::maxListEntries);

constexpr int allCells = VoiceGroupImage::valueBlockCount * VoiceGroupImage::modulationSources;

bool quick = false;
int samples() { return quick ? 20 : 300; }
int warmup() { return quick ? 3 : 20; }
int reports() { return quick ? 5 : 60; }

double steadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// What a figure must stay within, in its own unit.
struct Goal {
    double median;
    double worst;
    const char* text;
};
constexpr double none = std::numeric_limits<double>::infinity();
const Goal updateGoal{none, updateGoalMs, "goal: worst at most 4 ms"};
const Goal wireGoal{none, wireGoalTicks, "goal: worst within 1 tick"};
const Goal shownGoal{none, shownGoalMs, "goal: worst within a tick and a page update, 9 ms"};
const Goal pushGoal{5, 30, "goal: typical at most 5 %, worst at most 30 %"};

struct Figure {
    std::string what;
    std::vector<double> values;  // sorted
    const char* unit;
    Goal goal;
};

std::vector<Figure> figures;

void addFigure(std::string what, std::vector<double> values, const char* unit, const Goal& goal) {
    std::sort(values.begin(), values.end());
    figures.push_back({std::move(what), std::move(values), unit, goal});
}

void printFigures() {
    std::printf("Speed as the user feels it, in the real web view (%s run; a tick is %.0f ms; the page's clock\n"
                "counts whole milliseconds, so its means are the finer figures)\n",
                quick ? "a quick" : "a full", tickMs);
    for (const Figure& f : figures) {
        if (f.values.empty()) {
            std::printf("  %-56s no samples\n", f.what.c_str());
            continue;
        }
        const double median = f.values[f.values.size() / 2], worst = f.values.back();
        double sum = 0;
        for (double v : f.values) sum += v;
        const bool above = median > f.goal.median || worst > f.goal.worst;
        std::printf("  %-56s median %6.2f, mean %6.2f, worst %6.2f %s (%zu samples; %s)%s\n", f.what.c_str(), median,
                    sum / double(f.values.size()), worst, f.unit, f.values.size(), f.goal.text,
                    above ? "  ABOVE GOAL" : "");
    }
}

// The site the firmware screen reads from: a long version list and two long change logs.
void writeSite(const fs::path& site) {
    fs::create_directories(site / "firmware");
    std::ofstream list(site / "firmwares.json");
    list << "{";
    for (int i = 0; i < firmwareVersions; ++i)
        list << (i ? ", " : "") << "\"1." << i / 10 << "." << i % 10 << "\": {\"file\": \"orvel_6_v1_" << i / 10 << "_"
             << i % 10 << ".bin\", \"visibility\": \"public\"}";
    list << "}";
    for (const fs::path& log : {site / "firmware" / "CHANGELOG.md", site / "CHANGELOG.md"}) {
        std::string text = "# Changelog\n";
        for (int release = 0; text.size() < changelogBytes; ++release) {
            text += "\n## 1." + std::to_string(release / 10) + "." + std::to_string(release % 10) + " - 2026-12-01\n";
            text += "### Fixed\n";
            for (int line = 0; line < 8; ++line)
                text += "- A **fix** of release " + std::to_string(release) + ", see [the notes](https://example.org/" +
                        std::to_string(line) + ") and `the code` for what changed in this step.\n";
        }
        text.resize(changelogBytes);
        std::ofstream(log) << text;
    }
}

// Every cell of every group routed: the heaviest matrix the editor draws.
std::vector<uint8_t> heavyPreset() {
    PresetImage image = fixtures::quietPreset(6, "Bowed Glass");
    fixtures::routeCells(image, allCells);
    return image.toDeflated();
}

struct PageSpeed : PageFixture {
    PageSpeed() { initImage = heavyPreset(); }

    static void SetUpTestSuite() {
        PageFixture::SetUpTestSuite();
        site = fs::temp_directory_path() / ("orvel6-speed-site-" + std::to_string(getpid()));
        writeSite(site);
        server = std::make_unique<LocalHttpServer>(site.string());
    }
    static void TearDownTestSuite() {
        server.reset();
        std::error_code ec;
        fs::remove_all(site, ec);
    }

    // Where the clock of the tests stood against the real clocks when the real-time run began.
    struct Anchor {
        double rig = 0, steady = 0, wall = 0;
    } anchor;
    double wallOf(double rigMs) const { return anchor.wall + (rigMs - anchor.rig); }
    // Native time of each tick that pushed, with the hand-over of its script, in ms.
    std::vector<double> nativePush;
    int pushesForwarded = 0;

    // Hands the Instance's scripts to the page; each model push starts the page's stopwatch.
    // The scripts are dropped once handed over, so that a long run keeps no copies. True when
    // a model push went.
    bool forwardTimed() {
        bool pushed = false;
        auto& scripts = rig->shell.scripts;
        for (; forwarded < scripts.size(); ++forwarded) {
            const std::string& s = scripts[forwarded];
            const bool push = isModelPush(s);
            pushesForwarded += push;
            pushed = pushed || push;
            view->EvaluateJavaScript(push ? "window.B&&B.arrive();" + s : s);
        }
        scripts.clear();
        forwarded = 0;
        return pushed;
    }

    // Hands over what the Instance sent while nobody measured, with only the last model push.
    void forwardLastPush() {
        auto& scripts = rig->shell.scripts;
        size_t last = scripts.size();
        for (size_t i = forwarded; i < scripts.size(); ++i)
            if (isModelPush(scripts[i])) last = i;
        for (size_t i = forwarded; i < scripts.size(); ++i)
            if (i == last || !isModelPush(scripts[i])) view->EvaluateJavaScript(scripts[i]);
        scripts.clear();
        forwarded = 0;
    }

    // Runs in real time, with the tests' clock following the real one so that the Instance
    // ticks every 5 ms as in the application, for `ms` or until `done` holds; `onTick` runs
    // after each tick.
    bool runRealTime(double ms, const std::function<void()>& onTick = {}, const std::function<bool()>& done = {}) {
        anchor = {rig->nowMs(), steadyMs(), wallMs()};
        const double end = anchor.steady + ms;
        for (double now = steadyMs(); now < end; now = steadyMs()) {
            if (done && done()) return true;
            const double target = anchor.rig + (now - anchor.steady);
            const bool ticks = std::floor(target / tickMs) > std::floor(rig->nowMs() / tickMs);
            forwardTimed();
            const double before = steadyMs();
            if (target > rig->nowMs()) rig->advance(target - rig->nowMs());
            // A tick that pushed: its work and the hand-over of its script to the web view.
            if (forwardTimed() && ticks) nativePush.push_back(steadyMs() - before);
            if (ticks && onTick) onTick();
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(100);
        }
        return !done;
    }

    // The page's update times of a number of pushes while `change` runs at every tick, past the
    // warm-up.
    // `start` and `stop` are run in the page around the changes.
    std::vector<double> pushTimes(const std::string& label, const std::function<void()>& change,
                                  const std::string& start = "", const std::string& stop = "") {
        const std::string key = json(label).dump();
        view->EvaluateJavaScript("B.label = " + key + ";" + start);
        pushesForwarded = 0;
        runRealTime(60000, change, [&] { return pushesForwarded >= warmup() + samples(); });
        view->EvaluateJavaScript(stop);
        // A page slower than the ticks draws the pushes that waited for it.
        int drawn = -1;
        bool asking = false;
        const bool caughtUp = runRealTime(30000, {}, [&] {
            if (!asking && drawn < pushesForwarded) {
                asking = true;
                view->EvaluateJavaScript("(B.samples[" + key + "] || []).length", [&](bool ok, const std::string& n) {
                    asking = false;
                    if (ok) drawn = std::stoi(n);
                });
            }
            return drawn >= pushesForwarded;
        });
        EXPECT_TRUE(caughtUp) << label << ": the page did not draw every push";
        run("B.label = ''");
        std::vector<double> times = ask("return B.take(" + key + ")").get<std::vector<double>>();
        EXPECT_GT(times.size(), size_t(warmup())) << label << ": the page drew too few pushes";
        times.erase(times.begin(), times.begin() + std::min<long>(warmup(), long(times.size())));
        return times;
    }

    // Pushes that bring nothing new, as while the instrument plays or a status elsewhere moves.
    void atRest(const std::string& label) {
        addFigure(label + ", at rest", pushTimes(label, [&] { rig->instance->notifyModelChanged(); }), "ms", updateGoal);
    }

    // Drags the range input that `inputJs` finds, one step after each push the page draws, as
    // a pointer moving faster than the pushes come; the update times, and the way of each
    // gesture to its frame of `cmd` on the wire.
    void drag(const std::string& label, const std::string& inputJs, protocol::Cmd cmd, const std::string& wireLabel) {
        run("B.dragInput = " + inputJs + "; B.takeTimes('gestureAt')");
        const size_t from = rig->link->sent.size();
        addFigure(label, pushTimes(label, {}, "B.dragging = true; B.drag(B.dragInput)", "B.dragging = false"), "ms",
                  updateGoal);
        const std::vector<double> gestures = ask("return B.takeTimes('gestureAt')").get<std::vector<double>>();
        std::vector<double> wire;
        for (size_t i = from; i < rig->link->sent.size(); ++i)
            if (rig->link->sent[i].isFrame(cmd)) wire.push_back(wallOf(rig->link->sent[i].atMs));
        EXPECT_EQ(wire.size(), gestures.size()) << wireLabel << ": not every gesture reached the wire once";
        std::vector<double> ways;
        for (size_t i = 0; i < std::min(wire.size(), gestures.size()); ++i) ways.push_back((wire[i] - gestures[i]) / tickMs);
        addFigure(wireLabel, std::move(ways), "ticks", wireGoal);
    }

    // The instrument reports its Wave knob turned, once every few ticks; the way of each report
    // to the editor showing its value.
    void reportsShown() {
        const protocol::Parameter& wave =
            *std::find_if(protocol::parameters.begin(), protocol::parameters.end(),
                          [](const protocol::Parameter& p) { return std::strcmp(p.id, "wave") == 0; });
        const int channel = model().groupChannels[0];
        run("B.takeTimes('shownAt')");
        std::vector<double> sent;
        int tick = 0;
        runRealTime(tickMs * 10 * reports() + 200, [&] {
            const int step = tick++;
            if (int(sent.size()) >= reports() || step % 10 > 1) return;
            // Above the values the drag left, and never the one shown: each report shows once.
            const int value = 100 + int(sent.size()) % 20;
            if (step % 10 == 0) {
                // Watched from the push after this one.
                view->EvaluateJavaScript("B.watch = function () { return T.param('exciter', 'Wave')"
                                         ".querySelector('.param-value').textContent === '" + std::to_string(value) + "'; }");
                return;
            }
            sent.push_back(wallMs());
            rig->link->forgeControlChange(channel, wave.cc, value);
        });
        const std::vector<double> shown = ask("return B.takeTimes('shownAt')").get<std::vector<double>>();
        EXPECT_EQ(shown.size(), sent.size()) << "the page did not show every report of the instrument";
        std::vector<double> ways;
        for (size_t i = 0; i < std::min(shown.size(), sent.size()); ++i) ways.push_back(shown[i] - sent[i]);
        addFigure("instrument's knob report to the page showing it", std::move(ways), "ms", shownGoal);
    }

    // Names every empty slot through the library's own gesture, with texts of the largest size
    // the page shows, and waits until the page has the list.
    void nameEverySlot() {
        for (int i = 0; i < manifest::slotCount; ++i) {
            if (!model().presetList[size_t(i)].empty) continue;
            const protocol::Slot s = *protocol::slotAt(i);
            rig->shell.gesture(*rig->instance,
                               {{"type", "slotMeta"}, {"bank", s.bank}, {"sub", s.sub}, {"preset", s.num},
                                {"name", "Slot " + std::to_string(i) + " of the bench named long"},
                                {"author", "A bench author"}, {"category", i % 23},
                                {"description", "What this slot holds, described at the length the list keeps."}});
        }
        auto allNamed = [&] {
            return !model().libraryBusy && std::none_of(model().presetList.begin(), model().presetList.end(),
                                                        [](const manifest::Entry& e) { return e.empty; });
        };
        ASSERT_TRUE(rig->advanceUntil(allNamed, 600000)) << "the instrument did not take every name";
    }

    static inline fs::path site;
    static inline std::unique_ptr<LocalHttpServer> server;
};

TEST_F(PageSpeed, Measure) {
    rig->shell.parseModels = false;
    ASSERT_TRUE(connected());
    ASSERT_TRUE(pump([&] { return model().editBuffer && model().libraryLoaded && model().presetChannel >= 1; }));
    view->EvaluateJavaScript(readFile(fs::path(ORVEL6_SOURCE_DIR) / "bench" / "page_speed.js"));
    ASSERT_EQ(ask("return typeof B.arrive"), "function");

    run("O6.app.show('editor'); document.querySelectorAll('.subtab')[0].click()");
    atRest("editor, Sound tab (76 rows)");
    drag("editor, Sound tab, a knob dragged", "T.param('exciter', 'Wave').querySelector('input[type=range]')",
         protocol::Cmd::SET_CONTROL, "knob gesture to its frame on the wire");
    reportsShown();

    run("document.querySelectorAll('.subtab')[1].click(); document.querySelector('td.cell').click()");
    atRest("editor, Modulation tab (288 cells routed)");
    drag("editor, Modulation tab, a depth dragged", "T.all('.cell-editor input[type=range]')[0]",
         protocol::Cmd::SET_MODULATION, "depth gesture to its frame on the wire");

    nameEverySlot();
    forwardLastPush();
    run("O6.app.show('library')");
    ASSERT_TRUE(contains("216 of 216 slots used")(askUntil("return T.text('.used')", contains("216 of 216"))));
    atRest("library, 216 slots named");

    ASSERT_NE(server->port(), 0) << "the local HTTP server did not start";
    run("O6.app.show('firmware');"
        "T.type(document.querySelector('#screen-firmware input[type=url]'), 'http://127.0.0.1:" +
        std::to_string(server->port()) + "'); T.click('Check for updates')");
    const std::string newest =
        "1." + std::to_string((firmwareVersions - 1) / 10) + "." + std::to_string((firmwareVersions - 1) % 10);
    ASSERT_TRUE(contains(newest)(askUntil("return T.text('.fw-table')", contains(newest))));
    run("T.click('Show all releases'); T.click('Show all releases')");
    const std::string oldest = "fix of release 0,";
    ASSERT_TRUE(pump([&] {
        const json t = ask("return T.all('.changelog-body').map(function (b) { return b.textContent; })");
        return t.is_array() && t.size() == 2 && contains(oldest)(t[0]) && contains(oldest)(t[1]);
    })) << "the page did not show both change logs whole";
    atRest("firmware, " + std::to_string(firmwareVersions) + " versions and two change logs of " +
           std::to_string(changelogBytes >> 10) + " KiB");

    std::vector<double> shares;
    for (double ms : nativePush) shares.push_back(ms / tickMs * 100);
    addFigure("a tick that pushes, with the hand-over to the web view", std::move(shares), "% of the tick", pushGoal);
}

}  // namespace
}  // namespace orvel6::pagetest

int main(int argc, char** argv) {
    // Only a failure to get there is reported by the test framework; the figures follow.
    GTEST_FLAG_SET(brief, true);
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--quick") orvel6::pagetest::quick = true;
    const int status = RUN_ALL_TESTS();
    orvel6::pagetest::printFigures();
    return status;
}

#else

int main() {
    std::puts("bench_page_speed: this build has no web view; nothing measured");
    return 0;
}

#endif

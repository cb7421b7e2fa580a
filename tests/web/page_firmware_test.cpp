// The firmware and service screens in the real web view: the download address kept by the
// page, the list and change logs read from a local server, an image fetched or loaded from a
// file, and the service page's password.
#include "page_fixture.h"

#ifdef ORVEL6_PAGE_TESTS

#include "support/firmware_fixtures.h"
#include "support/local_http_server.h"

namespace orvel6::pagetest {
namespace {

// Serves a small firmware site from a temporary folder and lets the page list, fetch and load
// images from it. The site and its server are made once for the suite, while each test gets a
// fresh page and instrument from the base fixture. Checks run along the whole path: what the page
// sends, what the Instance answers, and the text the page finally shows. Texts from the server
// count as foreign, so markup and script addresses in them must come out as plain text.
const char* imageName = "vantrel_orvel_6_v2_1_0_2612011415.bin";

struct PageFirmware : PageFixture {
    // Hides the base function of the same name, so it has to call it; otherwise GTK is never
    // started and every test is skipped.
    static void SetUpTestSuite() {
        PageFixture::SetUpTestSuite();
        // The process id keeps test processes running at the same time out of each other's folder.
        site = fs::temp_directory_path() / ("orvel6-site-" + std::to_string(getpid()));
        // Must come before the files are written, since ofstream does not create folders.
        fs::create_directories(site / "firmware");
        // One public and one beta entry. No b.bin is written, as the beta version is never fetched
        // here.
        std::ofstream(site / "firmwares.json") << R"({"2.1.0": {"file": ")" << imageName
                                               << R"(", "visibility": "public"}, "2.2.0": {"file": "b.bin", "visibility": "beta"}})";
        // Texts from the network, with markup and a script address that must stay text.
        std::ofstream(site / "firmware" / "CHANGELOG.md")
            << "# Changelog\n\n## 2.1.0 - 2026-12-01\n### Fixed\n- Served **fresh** from the site.\n"
            << "- <img src=x onerror=ran=1> and [a trap](javascript:ran=2) and [notes](https://example.org/n)\n";
        // Stands at the root of the site, apart from the firmware's log in its subfolder; the page
        // shows both.
        std::ofstream(site / "CHANGELOG.md") << "# Changelog\n\n## 9.9.9 - 2026-12-02\n### Added\n- The configurator's own log.\n";
        const auto image = fixtures::firmwareImage(4096);
        // The temporary stream closes at the end of the statement, so the image is complete before
        // the server starts.
        std::ofstream(site / "firmware" / imageName, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), long(image.size()));
        server = std::make_unique<LocalHttpServer>(site.string());
    }
    // Stops the server before its folder goes. With the error code, a failed removal is ignored
    // instead of throwing.
    static void TearDownTestSuite() {
        server.reset();
        std::error_code ec;
        fs::remove_all(site, ec);
    }
    void SetUp() override {
        PageFixture::SetUp();
        if (IsSkipped()) return;
        // Port 0 means that the server is not listening, which says nothing about the page, so the
        // test is skipped.
        if (server->port() == 0) GTEST_SKIP() << "the local HTTP server did not start";
        ASSERT_TRUE(connected());
        run("O6.app.show('firmware')");
    }
    static std::string address() { return "http://127.0.0.1:" + std::to_string(server->port()); }

    static inline fs::path site;
    static inline std::unique_ptr<LocalHttpServer> server;
};

TEST_F(PageFirmware, TheListChangeLogsAndAnImageComeFromTheAddressTheUserGave) {
    EXPECT_EQ(ask("return document.querySelector('#screen-firmware input[type=url]').value"), "");
    const size_t from = sent.size();
    // The address is typed with a trailing slash on purpose.
    run("T.type(document.querySelector('#screen-firmware input[type=url]'), '" + address() + "/'); T.click('Check for updates')");
    json g = waitGesture("firmwareList", from);
    EXPECT_EQ(g.value("url", ""), address()) << "the address goes without its trailing slash";
    // The fallback is true, so a gesture without the field fails too.
    EXPECT_EQ(g.value("beta", true), false);
    EXPECT_TRUE(contains("2.1.0")(askUntil("return T.text('.fw-table')", contains("2.1.0"))));
    // Asked only after 2.1.0 has appeared; an empty table would pass without proving anything.
    EXPECT_FALSE(contains("2.2.0")(ask("return T.text('.fw-table')"))) << "a beta version without the beta switch";
    EXPECT_TRUE(contains("Served fresh from the site.")(askUntil("return T.text('.changelogs')", contains("Served fresh"))));
    EXPECT_TRUE(contains("The configurator's own log.")(ask("return T.text('.changelogs')")));
    // The image tag stays readable text, and of the script link only its label "a trap" remains.
    EXPECT_TRUE(contains("<img src=x onerror=ran=1> and a trap and notes")(ask("return T.text('.changelogs')")));
    EXPECT_EQ(ask("return document.querySelectorAll('.changelogs img').length"), 0);
    EXPECT_EQ(ask("return Array.prototype.map.call(document.querySelectorAll('.changelogs a'), function (a) { return a.title; })"),
              json::array({"https://example.org/n"})) << "only the web address became a link";
    const size_t beforeLink = sent.size();
    run("document.querySelector('.changelogs a').click()");
    // A link is a request named openUrl and not a gesture, so waitGesture would not find it.
    pump([&] { return !requestsNamed("openUrl", beforeLink).empty(); }, 5);
    // An assertion, because the next line reads the first element.
    ASSERT_EQ(requestsNamed("openUrl", beforeLink).size(), 1u);
    EXPECT_EQ(requestsNamed("openUrl", beforeLink)[0]["args"], json::array({"https://example.org/n"}));
    EXPECT_TRUE(pump([&] { return opened == std::vector<std::string>{"https://example.org/n"}; }, 5));
    // Both the onerror and the script link would have set ran, so undefined shows that neither was
    // run.
    EXPECT_EQ(ask("return typeof window.ran"), "undefined");

    g = gestureAfter("T.click('Fetch', '.fw-table')", "firmwareFetch");
    EXPECT_EQ(g.value("file", ""), imageName);
    EXPECT_EQ(g.value("version", ""), "2.1.0");
    EXPECT_TRUE(contains("Ready: firmware 2.1.0")(askUntil("return T.text('#screen-firmware')", contains("Ready: firmware 2.1.0"))));
    // No USB device in the tests: installing stays impossible, and the page says why.
    EXPECT_EQ(ask("return T.button('Install', '#screen-firmware').disabled"), true);

    // The address is the page's own: a reloaded page still has it.
    load();
    // The reloaded page has to be taken to the firmware screen again.
    run("O6.app.show('firmware')");
    EXPECT_EQ(ask("return document.querySelector('#screen-firmware input[type=url]').value"), address());
}

TEST_F(PageFirmware, AnImageFromAFileIsNamedAfterItsVersion) {
    // Placed in the folder where the chooser starts, under a name whose v1_2_1 must be shown as
    // 1.2.1.
    const fs::path file = documents() / "vantrel_orvel_6_v1_2_1_2610221046.bin";
    const auto image = fixtures::firmwareImage(2048);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), long(image.size()));
    const size_t from = sent.size();
    run("T.click('Load a file…')");
    // Waits for the dialog and for its selection before accepting, so the click above needs no
    // wait of its own.
    chooseFile("Open ORVEL 6 firmware image", file);
    json g = waitGesture("firmwareFile", from);
    // The page sends the bare file name, without its folder.
    EXPECT_EQ(g.value("name", ""), file.filename().string());
    EXPECT_TRUE(contains("Ready: firmware 1.2.1")(askUntil("return T.text('#screen-firmware')", contains("Ready: firmware 1.2.1"))));
}

TEST_F(PageFirmware, AWrongServicePasswordIsRefusedAndNotKept) {
    run("O6.app.show('service')");
    const size_t from = sent.size();
    // Fills the field directly and presses Enter, so the Unlock button is not needed.
    run("var p = document.querySelector('#screen-service input[type=password]'); p.value = 'not it';"
        "p.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}))");
    json g = waitGesture("adminUnlock", from);
    EXPECT_EQ(g.value("password", ""), "not it");
    // The field is emptied once the password is sent, whether or not it was right.
    EXPECT_EQ(ask("return document.querySelector('#screen-service input[type=password]').value"), "");
    // The refusal comes from the Instance, so it appears later than the gesture.
    EXPECT_TRUE(contains("wrong password")(askUntil("return T.text('.service-status')", contains("wrong password"))));
    EXPECT_EQ(ask("return T.button('Unlock').disabled"), true) << "the next try must wait";
}

}  // namespace
}  // namespace orvel6::pagetest

#endif

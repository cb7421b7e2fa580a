// The page's requests on the test shell: the envelope, every method with good, wrong-typed and
// missing arguments, the answers' scripts, and when the model is pushed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "protocol/app_limits.h"
#include "support/test_shell.h"
#include "transport/simulated_transport.h"

namespace orvel6 {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Replaces the openers and the log of the Instance with recorders, so tests can check what would
// have been opened or logged without starting another program. Requests go in through the shell or
// straight to message, and answers, scripts and models are read back from the shell.
struct PageProtocol : ::testing::Test {
    PageProtocol() {
        Instance::Seams seams;
        // The prefix tells web addresses from local files in the one list, which also keeps their
        // order.
        seams.openUrl = [this](const std::string& a) { opened.push_back("url " + a); };
        seams.openFile = [this](const std::string& p) { opened.push_back("file " + p); };
        seams.log = [this](const std::string& line) { logged.push_back(line); };
        rig = std::make_unique<InstanceRig>("1", testInitImage(), std::move(seams));
    }
    Instance& instance() { return *rig->instance; }
    TestShell& shell() { return rig->shell; }

    std::vector<std::string> opened;
    std::vector<std::string> logged;
    // Declared last, so it is destroyed first, while the lists that its seams write to still
    // exist.
    std::unique_ptr<InstanceRig> rig;
};

// A usable envelope needs only "msg" to be exactly "ORVEL6"; the id is converted, not rejected.
// Fractions are cut towards zero (3.9 gives 3, -3.9 gives -3), true counts as 1, text or a missing
// id gives 0, and numbers beyond the range of int stop at its ends, so 1e300 gives the largest
// int.
TEST_F(PageProtocol, TheEnvelopeDecidesWhetherAndWithWhichIdARequestIsAnswered) {
    const int intMax = std::numeric_limits<int>::max();
    const int intMin = std::numeric_limits<int>::min();
    struct Case {
        std::string text;
        // False means that message hands the text back unanswered: another spelling of the marker,
        // a marker that isn't text, an array at the top, broken JSON or no text.
        bool taken;
        int answeredId;  // ignored when not taken
    } cases[] = {
        {R"({"msg":"ORVEL6","id":7,"name":"nothing such"})", true, 7},
        {R"({"msg":"ORVEL6","name":"nothing such"})", true, 0},
        {R"({"msg":"ORVEL6","id":3.9,"name":"nothing such"})", true, 3},
        {R"({"msg":"ORVEL6","id":-3.9,"name":"nothing such"})", true, -3},
        {R"({"msg":"ORVEL6","id":"5","name":"nothing such"})", true, 0},
        {R"({"msg":"ORVEL6","id":true,"name":"nothing such"})", true, 1},
        {R"({"msg":"ORVEL6","id":1e300,"name":"nothing such"})", true, intMax},
        {R"({"msg":"ORVEL6","id":-1e300,"name":"nothing such"})", true, intMin},
        {R"({"msg":"ORVEL6","id":99999999999999999999999,"name":"nothing such"})", true, intMax},
        {R"({"msg":"ORVEL6","id":8,"name":5})", true, 8},
        {R"({"msg":"ORVEL6","id":9})", true, 9},
        {R"({"msg":"orvel6","id":1,"name":"requestModel"})", false, 0},
        {R"({"msg":"ORVEL6 ","id":1})", false, 0},
        {R"({"msg":6,"id":1})", false, 0},
        {R"({"id":1,"name":"requestModel"})", false, 0},
        {R"(["msg","ORVEL6"])", false, 0},
        {R"({"msg":"ORVEL6","id":1,)", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the first entry of the map below can only be this case's
        // answer.
        shell().answers.clear();
        EXPECT_EQ(instance().message(c.text), c.taken) << c.text;
        if (!c.taken) {
            EXPECT_TRUE(shell().answers.empty()) << c.text;
            continue;
        }
        // This must stop the test on failure, since the next lines read the first entry of the
        // map.
        ASSERT_EQ(shell().answers.size(), 1u) << c.text;
        EXPECT_EQ(shell().answers.begin()->first, c.answeredId) << c.text;
        // A name that is missing or isn't text is handled like an unknown method.
        EXPECT_EQ(shell().answers.begin()->second, std::vector<json>{json()}) << "an unknown method answers null";
    }
}

// Nesting is counted on the text, before anything is built: a message deeper than the limit is
// refused whole, however deep, and one within it is taken.
TEST_F(PageProtocol, MessagesNestedTooDeepAreRefusedUnread) {
    // A depth of 3 with nothing inside gives "[[[]]]".
    const auto nested = [](int depth, const std::string& inner) {
        return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
    };
    const int limit = limits::maxPageMessageDepth;
    // With one level for the envelope, limit - 1 brackets reach the limit exactly and pass, while
    // limit brackets make limit + 1 and are refused. At 150000 levels, code that recursed once per
    // level could exhaust the stack. The last case ends its text with an escaped quote, so the
    // count has to follow escapes to know where the text stops.
    struct Case {
        std::string text;
        bool taken;
    } cases[] = {
        // The envelope itself is one level.
        {R"({"msg":"ORVEL6","id":4,"name":"gesture","args":)" + nested(limit - 1, "") + "}", true},
        {R"({"msg":"ORVEL6","id":4,"name":"gesture","args":)" + nested(limit, "") + "}", false},
        {R"({"msg":"ORVEL6","id":4,"name":"gesture","args":)" + nested(150000, "") + "}", false},
        {R"({"msg":"ORVEL6","id":4,"name":"gesture","args":[{"type":"x","deep":)" + nested(150000, "{}") + "}]}", false},
        // Brackets inside texts are not nesting.
        {R"({"msg":"ORVEL6","id":4,"name":"gesture","args":[")" + std::string(100000, '[') + R"(\""]})", true},
    };
    for (const Case& c : cases) {
        shell().answers.clear();
        // Only the first 80 characters are printed, as some of these messages are hundreds of
        // thousands of characters long.
        EXPECT_EQ(instance().message(c.text), c.taken) << c.text.substr(0, 80);
        EXPECT_EQ(shell().answers.size(), c.taken ? 1u : 0u) << c.text.substr(0, 80);
    }
}

// The host's state chunk is measured before it is parsed: one over the cap restores nothing.
TEST_F(PageProtocol, AStateChunkOverItsCapRestoresNothingAndSaysSo) {
    const std::string state = R"({"hostMidiIn":true,"uiSelected":[2]})";
    // Trailing blanks are valid in JSON, so the padded text means the same state while filling the
    // cap to the byte. The longer one would parse just as well, which leaves its size as the only
    // ground for refusing it.
    const std::string padded = state + std::string(limits::maxStateChunkBytes - state.size(), ' ');
    const std::string over = padded + " ";
    // The oversized chunk goes first, while the flag is still false, so a restore that slipped
    // through would show.
    instance().loadState(over);
    EXPECT_FALSE(instance().deviceModel().hostMidiIn);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Saved state of " + std::to_string(over.size()) + " bytes not restored: over the limit of 4 MiB");
    // Exactly the cap is still accepted, and the earlier refusal doesn't stop a later restore.
    instance().loadState(padded);
    EXPECT_TRUE(instance().deviceModel().hostMidiIn);
    EXPECT_EQ(instance().deviceModel().selectedGroups, std::set<int>{2});
}

TEST_F(PageProtocol, AnswerScriptCarriesTheIdAndTheCompactJson) {
    instance().message(R"({"msg":"ORVEL6","id":7,"name":"requestModel"})");
    ASSERT_EQ(shell().scripts.size(), 1u);
    const std::string& script = shell().scripts[0];
    // The && makes the script do nothing on a page that hasn't defined the reply function yet,
    // instead of raising an error there.
    const std::string prefix = "window.__orvel6Reply&&__orvel6Reply(7,{";
    EXPECT_EQ(script.substr(0, prefix.size()), prefix);
    // The whole script is searched, so a model text that contained a colon followed by a blank
    // would fail here too.
    EXPECT_EQ(script.find(": "), std::string::npos) << "compact";
    EXPECT_TRUE(shell().answer(7).is_object());
    EXPECT_TRUE(shell().answer(7).contains("host"));
}

TEST_F(PageProtocol, EveryMethodAnswersWhateverItsArguments) {
    // The process id keeps runs at the same time apart. The manual folder starts without an
    // index.html, which the openManual case in the table relies on.
    const fs::path resources = fs::temp_directory_path() / ("orvel6-resources-" + std::to_string(getpid()));
    fs::create_directories(resources / "manual");
    shell().resources = resources.string();
    const json array = json::array();
    struct Case {
        const char* method;
        json args;
        json answer;
        std::vector<std::string> opened;
        std::vector<int> fitted;
    } cases[] = {
        {"gesture", json::array({{{"type", "nothing such"}}}), true, {}, {}},
        {"gesture", array, true, {}, {}},
        {"gesture", json("not an array"), true, {}, {}},
        {"gesture", json::array({42}), true, {}, {}},
        {"openUrl", json::array({"https://example.org/a"}), true, {"url https://example.org/a"}, {}},
        {"openUrl", json::array({"http://example.org/b"}), true, {"url http://example.org/b"}, {}},
        {"openUrl", json::array({"file:///etc/passwd"}), true, {}, {}},
        {"openUrl", json::array({"HTTPS://example.org/"}), true, {}, {}},
        {"openUrl", json::array({" https://example.org/"}), true, {}, {}},
        {"openUrl", json::array({7}), true, {}, {}},
        {"openUrl", array, true, {}, {}},
        {"openUrl", json(nullptr), true, {}, {}},
        {"fitHeight", json::array({640}), true, {}, {640}},
        {"fitHeight", json::array({640.9}), true, {}, {640}},
        {"fitHeight", json::array({-5}), true, {}, {-5}},
        {"fitHeight", json::array({1e20}), true, {}, {std::numeric_limits<int>::max()}},
        {"fitHeight", json::array({"640"}), true, {}, {}},
        {"fitHeight", json::array({true}), true, {}, {}},
        {"fitHeight", array, true, {}, {}},
        {"openManual", array, true, {"url https://www.vantrel.com/manual/"}, {}},
        {"requestLibrary", array, nullptr, {}, {}},  // answer checked below: any object or array
        {"Gesture", array, nullptr, {}, {}},
    };
    for (auto& c : cases) {
        // Effects are cleared before each request, so a case that expects none also proves that it
        // caused none.
        opened.clear();
        shell().fitHeights.clear();
        const int id = shell().request(instance(), c.method, c.args);
        const json got = shell().answer(id);
        if (std::string(c.method) == "requestLibrary") {
            EXPECT_TRUE(got.is_object() || got.is_array()) << got.dump();
        } else {
            // Method names are matched with their case, so "Gesture" gets the null of an unknown
            // method.
            EXPECT_EQ(got, c.answer) << c.method << " " << c.args.dump();
        }
        EXPECT_EQ(opened, c.opened) << c.method << " " << c.args.dump();
        EXPECT_EQ(shell().fitHeights, c.fitted) << c.method << " " << c.args.dump();
    }
    EXPECT_TRUE(shell().answer(shell().request(instance(), "requestChangelogs")).is_object());

    // The same request went to the web address while only the folder existed. Now the local page
    // is opened, so the file is looked for at each request.
    std::ofstream(resources / "manual" / "index.html") << "<html></html>";
    opened.clear();
    shell().request(instance(), "openManual");
    EXPECT_EQ(opened, std::vector<std::string>{"file " + (resources / "manual" / "index.html").string()});
    fs::remove_all(resources);
}

TEST_F(PageProtocol, TheModelIsPushedOnlyWhileThePageIsOpenAndOncePerTick) {
    // The model has its first state by now, but a closed page gets no push however many ticks
    // pass.
    rig->advance(1000);
    EXPECT_TRUE(shell().models.empty()) << "nothing before the page opens";
    instance().pageOpen(true);
    EXPECT_TRUE(shell().models.empty()) << "the push waits for the tick";
    rig->advance(5);
    ASSERT_EQ(shell().models.size(), 1u);
    EXPECT_EQ(shell().models[0]["host"], "Standalone (simulated ORVEL 6)");

    // Both calls change the model before the next tick, and that tick sends one model that holds
    // both changes.
    instance().loadState(R"({"hostMidiIn":true,"uiSelected":[2]})");
    instance().setHostName("Some Host");
    rig->advance(5);
    ASSERT_EQ(shell().models.size(), 2u) << "two changes, one push";
    EXPECT_EQ(shell().models[1]["host"], "Some Host (simulated ORVEL 6)");
    EXPECT_EQ(instance().deviceModel().selectedGroups, std::set<int>{2});
    EXPECT_TRUE(instance().deviceModel().hostMidiIn);

    instance().pageOpen(false);
    // A change made while the page is closed isn't pushed, but it isn't lost either: the model
    // sent after reopening carries this name.
    instance().setHostName("Closed");
    rig->advance(50);
    EXPECT_EQ(shell().models.size(), 2u);
    instance().pageOpen(true);
    rig->advance(5);
    ASSERT_EQ(shell().models.size(), 3u) << "reopening pushes the state of that moment";
    EXPECT_EQ(shell().models[2]["host"], "Closed (simulated ORVEL 6)");
    // Without a further change, more ticks push nothing.
    rig->advance(50);
    EXPECT_EQ(shell().models.size(), 3u);
}

TEST_F(PageProtocol, ARequestMarksThePageOpenAfterAReload) {
    instance().pageOpen(false);
    const int id = shell().request(instance(), "requestModel");
    // Answers to a closed page are dropped, so getting an object here shows that the request
    // itself marked the page as open.
    EXPECT_TRUE(shell().answer(id).is_object());
}

TEST(PageProtocolHosts, OnlyTheSimulatedInstrumentAddsToTheHostName) {
    Instance::Seams seams;
    seams.midiApi = MidiApi::jack;  // no JACK server here: the ports stay closed
    InstanceRig midi("", testInitImage(), std::move(seams));
    EXPECT_EQ(midi.instance->deviceModel().host, "Standalone");
    // A name set later gets no addition either. On a simulated rig the same call gives "Some Host
    // (simulated ORVEL 6)".
    midi.instance->setHostName("Some Host");
    EXPECT_EQ(midi.instance->deviceModel().host, "Some Host");
    EXPECT_EQ(midi.sim, nullptr);
}

TEST(InstanceSimulation, TheSimulationTextChoosesTheFirmwareWhenItHasADot) {
    // A text with a dot is taken as the firmware version itself. "1" below has no dot, so the
    // simulator keeps its default of 1.2.0.
    InstanceRig versioned("1.3.0");
    ASSERT_TRUE(versioned.sim);
    EXPECT_EQ(versioned.sim->firmwareVersion, "1.3.0");
    EXPECT_EQ(versioned.instance->deviceModel().host, "Standalone (simulated ORVEL 6)");
    InstanceRig plain("1");
    ASSERT_TRUE(plain.sim);
    EXPECT_EQ(plain.sim->firmwareVersion, "1.2.0");
}

TEST(InstanceSimulation, AnInitPresetReachesTheSessionOnlyWhenThereIsOne) {
    InstanceRig with("1", testInitImage());
    EXPECT_TRUE(with.instance->deviceModel().initAvailable);
    // An empty image counts as no init preset, and the model says so instead of offering an empty
    // one.
    InstanceRig without("1", {});
    EXPECT_FALSE(without.instance->deviceModel().initAvailable);
}

}  // namespace
}  // namespace orvel6

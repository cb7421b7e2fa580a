// The plug-in class driven by a harness that plays a music host (standalone mode off): parameter
// moves, state save and load, MIDI, audio blocks, the editor opening and closing. No plug-in SDK
// exists on this machine, so this is how the class is proven outside the standalone application.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/orvel6_configurator.h"
#include "protocol/commands.h"
#include "protocol/parameters.h"
#include "support/fault_transport.h"
#include "support/test_shell.h"
#include "transport/simulated_transport.h"

namespace {

using orvel6::testing::FaultTransport;
using json = nlohmann::json;

// The start of the script that carries a model to the page. It stops before the model itself, so
// it can only be used as a prefix.
constexpr const char* modelPush = "window.__orvel6&&__orvel6.emit('model',";

// Stands in for the web view and keeps what it is told, in order. It answers nothing, so requests
// from the page have to be made by the test.
struct RecordingView : iplug::IEditorView {
    void LoadUri(const std::string& uri) override { loaded.push_back(uri); }
    void EvaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
    std::vector<std::string> loaded;
    std::vector<std::string> scripts;
};

// Plays the host: records what the plug-in tells it, and ticks the plug-in's Instance on a clock
// of its own, every 5 ms as the plug-in's timer would.
class HostHarness : public iplug::IHostDelegate {
public:
    explicit HostHarness(bool isStandalone = false) : standalone(isStandalone) {}

    // Builds a plug-in whose clock and transport are in the harness's hands. The plug-in gets a
    // plain pointer to this host, so the host must outlive it: each test declares the host first.
    std::unique_ptr<Orvel6Configurator> create() {
        orvel6::InstanceSeams seams;
        // The lambda holds its own share of the clock, which therefore exists for as long as the
        // plug-in may read it.
        seams.clock = [c = clock] { return c->load(); };
        seams.midiApi = orvel6::MidiApi::automatic;
        seams.wrapTransport = [this](std::unique_ptr<orvel6::Transport> chosen, orvel6::Host& host) {
            // Taken before the transport is moved into the recorder. The cast gives null for any
            // other kind of transport, which lets a test see that the simulated one was not
            // chosen.
            sim = dynamic_cast<orvel6::SimulatedTransport*>(chosen.get());
            auto recording = orvel6::recordingTransport(host, std::move(chosen), rescans);
            link = recording.get();
            return recording;
        };
        return std::make_unique<Orvel6Configurator>(iplug::InstanceInfo{this}, seams);
    }

    // Moves the clock in whole 5 ms steps with one tick after each, without real waiting. A rest
    // is dropped: from 1000, advancing by 12 ticks at 1005 and 1010 and stops there, since 1015
    // would pass 1012.
    void advance(Orvel6Configurator& plugin, double ms) {
        const double end = clock->load() + ms;
        while (clock->load() + 5.0 <= end) {
            clock->store(clock->load() + 5.0);
            plugin.hub().tick();
        }
    }
    // The condition is tested before each step and once more at the end. The limit counts the
    // harness's own milliseconds, so a long one costs no real waiting.
    bool advanceUntil(Orvel6Configurator& plugin, const std::function<bool()>& done, double limitMs = 20000) {
        for (double waited = 0; waited <= limitMs; waited += 5.0) {
            if (done()) return true;
            advance(plugin, 5.0);
        }
        return done();
    }
    bool connect(Orvel6Configurator& plugin) {
        return advanceUntil(plugin, [&] { return plugin.hub().deviceModel().connection == 2; });
    }

    // IHostDelegate
    bool IsStandalone() const override { return standalone; }
    // These three calls are kept in one list as words with the index, so a test can look for a
    // single kind of notice, such as "value 9".
    void BeginInformHostOfParamChange(int index) override { notices.push_back("begin " + std::to_string(index)); }
    void InformHostOfParamChange(int index, double) override { notices.push_back("value " + std::to_string(index)); }
    void EndInformHostOfParamChange(int index) override { notices.push_back("end " + std::to_string(index)); }
    void SendMidiMsg(const iplug::IMidiMsg& msg) override { midiOut.push_back(msg.mStatus); }
    void EditorResized(int width, int height) override { resizes.emplace_back(width, height); }

    bool standalone;
    // Both the harness and the plug-in's clock function read this. Time stands still until advance
    // moves it.
    std::shared_ptr<std::atomic<double>> clock = std::make_shared<std::atomic<double>>(1000.0);
    orvel6::SimulatedTransport* sim = nullptr;
    FaultTransport* link = nullptr;
    int rescans = 0;
    std::vector<std::string> notices;
    std::vector<int> midiOut;
    std::vector<std::pair<int, int>> resizes;
};

struct PluginHarness : ::testing::Test {
    // Set before a test creates its plug-in, because the transport is chosen during creation, and
    // cleared again so that other tests do not inherit it.
    void SetUp() override { setenv("ORVEL6_SIMULATE", "1", 1); }
    void TearDown() override { unsetenv("ORVEL6_SIMULATE"); }
};

// The chunk holds bytes with a length and no closing zero, so the string is built from both.
std::string stateOf(const Orvel6Configurator& plugin) {
    iplug::IByteChunk chunk;
    EXPECT_TRUE(plugin.SerializeState(chunk));
    return std::string(reinterpret_cast<const char*>(chunk.GetData()), size_t(chunk.Size()));
}

// Sends a request along the path the web view uses. The result tells whether the message was
// accepted.
bool page(Orvel6Configurator& plugin, const json& request) { return plugin.OnMessageFromWebView(request.dump().c_str()); }

TEST_F(PluginHarness, DeclaresTheSeventySevenHostParameters) {
    HostHarness host;
    auto plugin = host.create();
    ASSERT_EQ(plugin->NParams(), 77);
    using Type = iplug::IParam::Type;
    // A sample of the parameter list. An empty list of texts means that they are not checked for
    // that row.
    struct Case {
        int index;
        const char* name;
        Type type;
        double defaultNormalized;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {0, "Exciter: Ext In", Type::Bool, 0.0, {"off", "on"}},
        {1, "Exciter: Wave", Type::Double, 0.0, {}},
        {4, "Exciter: Fine Freq", Type::Double, 0.4921875, {}},
        {13, "Envelope: Envelope Range", Type::Enum, 0.0, {"Short", "Medium", "Long"}},
        {22, "BBD Resonator: Fine Tune", Type::Double, 0.5, {}},
        {27, "Quad LFO: LFO 1 Wave 1", Type::Enum, 0.0, {}},
        {58, "Quad LFO: LFO 4 Rate 4", Type::Double, 0.0, {}},
        {66, "Quad LFO: LFO 4 Clock Sync 4", Type::Bool, 0.0, {"off", "on"}},
        {67, "Macros: Envelope", Type::Double, 0.5, {}},
        {73, "Voice Group: Pitchbend Depth", Type::Enum, 0.0, {}},
        {75, "Voice Group: Note Priority", Type::Enum, 0.0, {}},
        {76, "Automation target", Type::Enum, 0.0,
         {"Plugin selection", "Voice Group 1", "Voice Group 2", "Voice Group 3", "Voice Group 4", "Voice Group 5",
          "Voice Group 6"}},
    };
    for (const Case& c : cases) {
        const iplug::IParam* p = plugin->GetParam(c.index);
        EXPECT_EQ(p->GetName(), c.name) << c.index;
        EXPECT_EQ(p->GetType(), c.type) << c.index;
        EXPECT_DOUBLE_EQ(p->GetDefault(true), c.defaultNormalized) << c.index;
        // A default may fall between two steps: 0.4921875 becomes 0.4922 at a step of 0.0001,
        // which is 0.0000125 away and within the tolerance. The declared default above must still
        // be exact.
        EXPECT_NEAR(p->GetNormalized(), c.defaultNormalized, 0.0001) << c.index;  // rounded to the step
        for (size_t k = 0; k < c.texts.size(); ++k) EXPECT_EQ(p->GetDisplayText(int(k)), c.texts[k]) << c.index;
        if (!c.texts.empty()) {
            EXPECT_EQ(p->NDisplayTexts(), int(c.texts.size())) << c.index;
        }
    }
    // Continuous rows step by 0.0001 and choice rows have the table's entries.
    for (size_t i = 0; i < orvel6::protocol::parameters.size(); ++i) {
        // A table row and its host parameter share the same index. Changing the order of the table
        // would therefore change what a host's saved automation refers to.
        const auto& row = orvel6::protocol::parameters[i];
        const iplug::IParam* p = plugin->GetParam(int(i));
        if (row.kind == orvel6::protocol::kindContinuous) {
            EXPECT_DOUBLE_EQ(p->GetStep(), 0.0001) << i;
        } else if (row.kind == orvel6::protocol::kindChoice) {
            EXPECT_EQ(p->NDisplayTexts(), row.choiceCount) << i;
        }
    }
    const iplug::Config& config = plugin->GetConfig();
    EXPECT_EQ(config.channelIOStr, "0-2");
    EXPECT_EQ(config.pluginName, "ORVEL 6 Configurator");
    EXPECT_EQ(config.vendorVersion, 0x00020003);
    EXPECT_EQ((std::pair{config.plugWidth, config.plugHeight}), (std::pair{1340, 900}));
    EXPECT_TRUE(config.plugDoesChunks && config.plugDoesMidiIn && config.plugDoesMidiOut && !config.plugDoesMPE);
}

TEST_F(PluginHarness, AHostMoveBecomesAnEditThatReachesTheInstrument) {
    HostHarness host;
    auto plugin = host.create();
    ASSERT_TRUE(host.sim) << "ORVEL6_SIMULATE chooses the simulated instrument";
    ASSERT_TRUE(host.connect(*plugin));
    const size_t before = host.link->sent.size();
    const int attack = 9;
    // The move comes from the host's side here, as automation would, and not from the page.
    plugin->HostSetParameterNormalized(attack, 0.75);
    ASSERT_TRUE(host.advanceUntil(*plugin, [&] {
        // Only frames sent after the move are searched, so those exchanged while connecting cannot
        // satisfy the wait.
        for (size_t i = before; i < host.link->sent.size(); ++i) {
            if (host.link->sent[i].isFrame(orvel6::protocol::Cmd::SET_CONTROL)) return true;
        }
        return false;
    }, 1000));
    // The move is not echoed back to the host as a change of its own.
    host.advance(*plugin, 200);
    // The 9 in the text is the index held in attack above. The two have to be changed together, or
    // this check would pass without testing anything.
    for (const std::string& n : host.notices) EXPECT_NE(n, "value 9");
}

TEST_F(PluginHarness, StateIsSavedAndRestoredAcrossANewInstance) {
    HostHarness hostA;
    auto a = hostA.create();
    ASSERT_TRUE(hostA.connect(*a));
    EXPECT_TRUE(page(*a, {{"msg", "ORVEL6"}, {"id", 1}, {"name", "gesture"}, {"args", {{{"type", "hostMidi"}, {"on", true}}}}}));
    EXPECT_TRUE(page(*a, {{"msg", "ORVEL6"}, {"id", 2}, {"name", "gesture"},
                          {"args", {{{"type", "selectGroup"}, {"index", 3}, {"add", true}}}}}));
    hostA.advance(*a, 50);
    const std::string saved = stateOf(*a);
    // Both parts must be in the saved text first. Otherwise the comparison at the end could
    // succeed on a state that lacks them.
    ASSERT_NE(saved.find("\"hostMidiIn\":true"), std::string::npos) << saved;
    ASSERT_NE(saved.find("\"image\""), std::string::npos) << saved;

    // The host keeps the chunk after data of its own, and hands back the position.
    iplug::IByteChunk chunk;
    // Three foreign bytes come first, so saving must append to the chunk, and loading must begin
    // at position 3 and not at 0.
    chunk.PutBytes("HDR", 3);
    ASSERT_TRUE(a->SerializeState(chunk));
    EXPECT_EQ(chunk.Size(), int(3 + saved.size()));
    a.reset();

    HostHarness hostB;
    auto b = hostB.create();
    // The fresh instance has to differ from the saved state, or the equality after loading would
    // prove nothing.
    EXPECT_NE(stateOf(*b), saved);
    // The returned position is the end of the chunk, which tells the host where its own data goes
    // on.
    EXPECT_EQ(b->UnserializeState(chunk, 3), chunk.Size());
    EXPECT_EQ(stateOf(*b), saved);
}

TEST_F(PluginHarness, StateChunkPositionsOutsideTheChunkRestoreNothing) {
    HostHarness host;
    auto plugin = host.create();
    const std::string initial = stateOf(*plugin);
    iplug::IByteChunk chunk;
    const std::string other = R"({"hostMidiIn":true,"uiSelected":[2]})";
    chunk.PutBytes("0123456789", 10);
    // Position 10 is the end of a chunk of ten bytes, so there is nothing to read. This position
    // and the negative one come back unchanged.
    EXPECT_EQ(plugin->UnserializeState(chunk, 10), 10);
    EXPECT_EQ(plugin->UnserializeState(chunk, -1), -1);
    EXPECT_EQ(plugin->UnserializeState(chunk, 2), 10);  // the last 8 bytes, not JSON: nothing restored
    EXPECT_EQ(stateOf(*plugin), initial);
    chunk.PutBytes(other.data(), other.size());
    // The same position is valid now that JSON follows the ten digits, and reading there moves to
    // the new end of the chunk.
    EXPECT_EQ(plugin->UnserializeState(chunk, 10), chunk.Size());
    EXPECT_NE(stateOf(*plugin).find("\"hostMidiIn\":true"), std::string::npos);
}

TEST_F(PluginHarness, EditorOpensThePageWhichHearsOnlyTheInstancesScripts) {
    HostHarness host;
    auto plugin = host.create();
    RecordingView view;
    plugin->OpenWindow(view);
    EXPECT_EQ(view.loaded, std::vector<std::string>{"orvel6://com.vantrel.orvel6configurator/index.html"});
    EXPECT_TRUE(view.scripts.empty());  // the framework's value re-send reaches nothing
    // A single tick is enough to bring the model to a newly opened editor, and it brings exactly
    // one script.
    host.advance(*plugin, 5);
    ASSERT_EQ(view.scripts.size(), 1u);
    EXPECT_EQ(view.scripts[0].rfind(modelPush, 0), 0u);

    EXPECT_TRUE(page(*plugin, {{"msg", "ORVEL6"}, {"id", 7}, {"name", "requestModel"}}));
    // The 7 is the id of the request, which is how the page matches an answer to its question. The
    // brace shows that the answer is an object.
    EXPECT_EQ(view.scripts.back().rfind("window.__orvel6Reply&&__orvel6Reply(7,{", 0), 0u);
    // The framework's own messages and foreign ones are declined by the Instance.
    EXPECT_FALSE(page(*plugin, {{"msg", "SPVFUI"}, {"paramIdx", 9}, {"value", 0.5}}));
    EXPECT_FALSE(plugin->OnMessageFromWebView("not json"));

    plugin->CloseWindow();
    // Counted after closing. The ten ticks that follow must add nothing, since the plug-in must no
    // longer use a view that has been closed.
    size_t count = view.scripts.size();
    host.advance(*plugin, 50);
    EXPECT_EQ(view.scripts.size(), count);
}

TEST_F(PluginHarness, MidiIsPassedOnAndBlocksAreSilent) {
    HostHarness host;
    auto plugin = host.create();
    plugin->ProcessMidiMsg({0, 0xC5, 0x10, 0});
    plugin->ProcessMidiMsg({0, 0x90, 60, 100});
    // The harness keeps only status bytes, so this checks which messages were passed on and in
    // what order, not their data.
    EXPECT_EQ(host.midiOut, (std::vector<int>{0xC5, 0x90}));

    // The buffers start with sound in them, so silence has to be written. A block that merely left
    // them alone would fail.
    std::vector<double> left(64, 0.5), right(64, -0.5);
    double* outputs[] = {left.data(), right.data()};
    plugin->ProcessBlock(nullptr, outputs, 64);
    for (size_t i = 0; i < 64; ++i) EXPECT_TRUE(left[i] == 0.0 && right[i] == 0.0);
}

TEST_F(PluginHarness, OutsideTheStandaloneApplicationThereIsNoUsbAndTheHostIsNamed) {
    HostHarness host;
    auto plugin = host.create();
    ASSERT_TRUE(host.connect(*plugin));
    EXPECT_FALSE(plugin->hub().deviceModel().firmwareUpdate.available);
    // The host's name may arrive only after the plug-in has been built and connected, and the
    // model must take it up even then.
    plugin->HostIdentified("Test Host");
    EXPECT_EQ(plugin->hub().deviceModel().host, "Test Host (simulated ORVEL 6)");
}

TEST_F(PluginHarness, TheStandaloneApplicationGoesDownInOrderWithItsUsbDevice) {
    HostHarness host(true);
    auto plugin = host.create();
    EXPECT_EQ(plugin->hub().deviceModel().host, "Standalone (simulated ORVEL 6)");
    host.advance(*plugin, 100);
    // Destroyed explicitly while the host still exists, and after some ticks, so that the parts
    // being taken down have been in use.
    plugin.reset();  // timer, Instance, then the USB device: the sanitizers watch this
}

TEST(FitHeight, KeepsTheEditorBetweenFiveHundredAndTheScreen) {
    struct Case {
        int requested, screen, expected;
    };
    // The limit is the screen's height less 60, and the minimum of 500 wins over it: on 540 the
    // limit would be 480, so the result is 500. On 561 it is 501, the first screen on which the
    // limit passes the minimum.
    for (const Case& c : {Case{300, 1000, 500}, Case{5000, 1000, 940}, Case{700, 1000, 700}, Case{5000, 540, 500},
                          Case{700, 560, 500}, Case{700, 561, 501}, Case{500, 900, 500}}) {
        EXPECT_EQ(Orvel6Configurator::fittedHeight(c.requested, c.screen), c.expected)
            << c.requested << " on " << c.screen;
    }
}

}  // namespace

// The plug-in instantiated by lilv against the simulated instrument: silent blocks, MIDI passed on,
// control port moves as host automation on the group the model picks, the host's transport from
// time:Position, the state saved through lilv into a new instance, and moves in the block of a
// transport or target change.
#include <gtest/gtest.h>

#include "lilv_host.h"
#include "protocol/parameters.h"

namespace orvel6::lv2test {
namespace {

using json = nlohmann::json;

constexpr int attackPort = 9, decayPort = 10;
constexpr int targetPort = 76;

std::string id(int index) { return protocol::parameters[size_t(index)].id; }

// The host's value of a continuous port for an instrument value.
float continuous(int v) { return v <= 64 ? v / 64.0f * 0.5f : (v - 64) / 63.0f * 0.5f + 0.5f; }

struct Lv2Instance : ::testing::Test {
    void SetUp() override { setenv("ORVEL6_SIMULATE", "1", 1); }
    void TearDown() override { unsetenv("ORVEL6_SIMULATE"); }

    // A running instance with its editor open, connected to the simulated instrument.
    std::unique_ptr<PluginHost> connectedHost() {
        auto host = std::make_unique<PluginHost>();
        if (!host->ok() || !host->openEditor()) return nullptr;
        if (!host->runUntil([&] { return host->connected(); })) return nullptr;
        return host;
    }
    // Moves a port in one block and waits for the page to show the value in that group.
    static bool moveArrives(PluginHost& host, int port, float to, int group, int expected) {
        host.controls[size_t(port)] = to;
        return host.runUntil([&] { return host.value(group, id(port)) == expected; }, std::chrono::seconds(2));
    }
};

TEST_F(Lv2Instance, RunsSilentBlocksAndSendsItsMidiInputOn) {
    PluginHost host;
    ASSERT_TRUE(host.ok());
    host.midi({0xC5, 0x10});
    host.midi({0xD0, 0x40});
    host.midi({0x90, 60, 100});
    host.midi({0xB0, 1, 64});
    host.midi({0xF8});  // a clock byte: not a channel message
    host.run();
    EXPECT_EQ(host.sent, (std::vector<std::vector<uint8_t>>{{0xC5, 0x10}, {0xD0, 0x40}, {0x90, 60, 100}, {0xB0, 1, 64}}));
    for (uint32_t i = 0; i < blockFrames; ++i) ASSERT_TRUE(host.left[i] == 0.0f && host.right[i] == 0.0f) << i;
}

TEST_F(Lv2Instance, ThePageOpensInTheEditorWithTheHostsName) {
    auto host = connectedHost();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->view.loaded, std::vector<std::string>{"orvel6://com.vantrel.orvel6configurator/index.html"});
    const std::string name = host->model().value("host", "");
    EXPECT_NE(name.find(" (simulated ORVEL 6)"), std::string::npos) << name;
    EXPECT_EQ(host->model()["firmwareUpdate"].value("available", true), false) << "no USB inside a host";
}

TEST_F(Lv2Instance, TheEditorIsResizedWithinItsLimits) {
    PluginHost host;
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.openEditor());
    void* handle = host.handle();
    int width = 0, height = 0;
    host.editor()->size(handle, &width, &height);
    EXPECT_EQ(std::pair(width, height), std::pair(1340, 900));
    // The host resizes its window: the editor keeps within 900 x 500 and 4096 x 4096.
    struct Case {
        int w, h, keptW, keptH;
    };
    for (const Case& c : {Case{300, 5000, 900, 4096}, Case{1000, 700, 1000, 700}, Case{5000, 100, 4096, 500}}) {
        width = c.w;
        height = c.h;
        host.editor()->resized(handle, &width, &height);
        EXPECT_EQ(std::pair(width, height), std::pair(c.keptW, c.keptH)) << c.w << " x " << c.h;
    }
    // The page asks for a height: the host's window is asked to follow, at the editor's width.
    host.message({{"msg", "ORVEL6"}, {"id", 1}, {"name", "fitHeight"}, {"args", {300}}});
    ASSERT_FALSE(host.side.resizes.empty());
    EXPECT_EQ(host.side.resizes.back(), std::pair(4096, 500));
}

TEST_F(Lv2Instance, ControlPortMovesEditTheGroupTheModelPicks) {
    auto host = connectedHost();
    ASSERT_TRUE(host);
    // "Plugin selection": the smallest group the page selected.
    host->page({{"type", "selectGroup"}, {"index", 4}, {"add", false}});
    ASSERT_TRUE(host->runUntil([&] { return host->model()["ui"]["selected"] == json::array({4}); }));
    host->page({{"type", "selectGroup"}, {"index", 2}, {"add", true}});
    ASSERT_TRUE(host->runUntil([&] { return host->model()["ui"]["selected"] == json::array({2, 4}); }));
    host->page({{"type", "setParam"}, {"id", id(attackPort)}, {"v", 50}, {"group", 2}});
    host->page({{"type", "setParam"}, {"id", id(attackPort)}, {"v", 20}, {"group", 4}});
    ASSERT_TRUE(host->runUntil([&] { return host->value(4, id(attackPort)) == 20; }));
    EXPECT_NEAR(host->controls[attackPort], continuous(50), 1e-4) << "the host is shown group 3's value";
    // The move edits the page's edit targets, the selected groups.
    ASSERT_TRUE(moveArrives(*host, attackPort, continuous(96), 2, 96));
    EXPECT_EQ(host->value(4, id(attackPort)), 96);
    EXPECT_NE(host->value(0, id(attackPort)), 96);

    // "Voice Group 2" chosen on the host: the moves go there, and the host is shown its values.
    host->side.writes.clear();
    host->controls[targetPort] = 2.0f;
    ASSERT_TRUE(host->runUntil([&] { return host->model().value("automationTarget", -2) == 1; }));
    EXPECT_FALSE(host->side.writes.empty());
    EXPECT_NEAR(host->controls[attackPort], continuous(host->value(1, id(attackPort))), 1e-4)
        << "the host's ports follow group 2's values";
    ASSERT_TRUE(moveArrives(*host, decayPort, continuous(32), 1, 32));
    EXPECT_NE(host->value(2, id(decayPort)), 32);
    EXPECT_NE(host->value(4, id(decayPort)), 32);
}

TEST_F(Lv2Instance, TimePositionReachesTheHostTransport) {
    auto host = connectedHost();
    ASSERT_TRUE(host);
    host->position(133.3, true);
    ASSERT_TRUE(host->runUntil([&] { return host->model()["transport"] == json{{"playing", true}, {"bpm", 133.3}}; }));
    host->position(90.0, false);
    ASSERT_TRUE(host->runUntil([&] { return host->model()["transport"] == json{{"playing", false}, {"bpm", 90.0}}; }));
}

TEST_F(Lv2Instance, StateSavedThroughLilvRestoresIntoANewInstance) {
    std::string saved;
    {
        auto a = connectedHost();
        ASSERT_TRUE(a);
        a->page({{"type", "hostMidi"}, {"on", true}});
        a->page({{"type", "selectGroup"}, {"index", 3}, {"add", true}});
        a->page({{"type", "setParam"}, {"id", id(attackPort)}, {"v", 100}});
        ASSERT_TRUE(a->runUntil([&] { return a->value(0, id(attackPort)) == 100 && a->model().value("hostMidiIn", false); }));
        saved = a->saveState();
    }
    ASSERT_NE(saved.find("hostMidiIn"), std::string::npos) << saved;

    PluginHost b;
    ASSERT_TRUE(b.ok());
    EXPECT_NE(b.saveState(), saved);
    ASSERT_TRUE(b.restoreState(saved));
    EXPECT_EQ(b.saveState(), saved) << "the same selection, host-MIDI flag and image";

    // Connected, the instrument's own edit buffer differs from the restored preset: while that
    // is pending, the host's moves are not applied.
    ASSERT_TRUE(b.openEditor());
    ASSERT_TRUE(b.runUntil([&] { return b.connected() && b.model()["session"].value("pending", false); }));
    EXPECT_EQ(b.model()["ui"]["selected"], json::array({0, 3}));
    EXPECT_TRUE(b.model().value("hostMidiIn", false));
    const int before = b.value(0, id(decayPort));
    b.controls[decayPort] = continuous(77);
    for (int i = 0; i < 40; ++i) b.step();
    ASSERT_TRUE(b.runUntil([&] { return b.model()["session"].value("pending", false); }));
    EXPECT_EQ(b.value(0, id(decayPort)), before);
}

// Moves made in the block of a transport or target change are not written over by the model's
// old values when the tick takes the change over.
TEST_F(Lv2Instance, AMoveInTheBlockOfATransportOrTargetChangeArrives) {
    auto host = connectedHost();
    ASSERT_TRUE(host);
    host->position(120.0, true);
    EXPECT_TRUE(moveArrives(*host, attackPort, continuous(90), 0, 90)) << "transport start";

    int arrived = 0;
    for (int k = 0; k < 50; ++k) {
        host->position(100.0 + k, true);  // a tempo ramp of one beat per minute per block
        if (moveArrives(*host, attackPort, continuous(70 + k % 2 * 30 + k % 7), 0, 70 + k % 2 * 30 + k % 7)) ++arrived;
    }
    EXPECT_EQ(arrived, 50);

    host->controls[targetPort] = 4.0f;  // "Voice Group 4", with a move in the same block
    EXPECT_TRUE(moveArrives(*host, decayPort, continuous(88), 3, 88)) << "target change";
}

}  // namespace
}  // namespace orvel6::lv2test

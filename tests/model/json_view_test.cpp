// The page's model view: a fresh model byte for byte, and a populated model key by key.
#include "model/device_model.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "model/json_out.h"
#include "support/model_fixtures.h"

namespace orvel6 {
namespace {

using json = nlohmann::json;

// The channel is the index plus 2, so group 0 is on channel 2 and group 5 on channel 7, the same
// numbers as groupChannels in the globals.
std::string freshGroup(int index) {
    return R"({"channel":)" + std::to_string(index + 2) + R"(,"detached":[],"index":)" + std::to_string(index) +
           R"(,"mods":[],"params":{},"selectedLfo":0,"selectedSource":0,"unison":false,"voices":[]})";
}

// Written out from the view's tables, not from the program's output.
std::string freshModelText() {
    // Keys must stay in byte order, as the comparison is made on text. Unknown numbers are -1, and
    // the view's floating-point values keep their decimal point as -1.0 or 0.0. Keys that depend
    // on a loaded preset or on reported diagnostics are left out rather than written empty. The
    // version at the end is a literal and has to change along with the program's.
    return std::string(R"({"admin":{"advanced":{"catchupDelta":-1.0,"extInConsumerLevel":-1,)"
                       R"("moveDetectDelta":-1.0,"moveHysteresis":-1.0,"moveThreshold":-1.0,"thdLevel":-1,)"
                       R"("voiceLevelExponent":-1.0},"bootloaderStep":"","error":false,"lockoutMs":0,)"
                       R"("status":"","statusSeq":0,"unlocked":false},)"
                       R"("automationTarget":-1,"busy":"","busyWait":false,"connection":"no port",)"
                       R"("device":{"build":"","powerUps":-1,"serial":"","silentRetries":0,)"
                       R"("totalMinutes":-1,"uuid":"","version":""},)"
                       R"("editorApi":false,"extInJack":false,"factoryResetting":false,"firmware":null,)"
                       R"("firmwareUpdate":{"available":false,"changelogError":"","changelogSeq":0,)"
                       R"("done":false,"error":"","failed":false,"fetchError":"","fetchedBytes":0,)"
                       R"("fetchedFrom":"","fetchedVersion":"","fetching":false,"list":[],)"
                       R"("listError":"","listLoading":false,"percent":0.0,"result":"",)"
                       R"("running":false,"stage":""},)"
                       R"("globals":{"brightness":-1,"catchup":-1,"groupChannels":[2,3,4,5,6,7],)"
                       R"("local":-1,"mpe":false,"pgmIn":-1,"pgmOut":-1,"presetChannel":1},)"
                       R"("groups":[)") +
           freshGroup(0) + "," + freshGroup(1) + "," + freshGroup(2) + "," + freshGroup(3) + "," +
           freshGroup(4) + "," + freshGroup(5) +
           R"(],"hasCopiedGroup":false,"host":"","hostMidiIn":false,"initAvailable":false,)"
           R"("key":{"index":-1,"pressed":false,"seq":0},)"
           R"("library":{"busy":false,"done":0,"error":false,"exportSeq":0,"loaded":false,)"
           R"("status":"","statusSeq":0,"task":"","total":0,"used":0,"version":0},)"
           R"("playing":0,"port":null,)"
           R"("preset":{"ccIn":1,"ccOut":1,"channel":1,"dirty":false,"link":false,"mode":0,)"
           R"("mpe":false,"selectedGroup":0,"unison":false},)"
           R"("reading":"","session":{"pending":false},"subscribed":false,"synced":false,)"
           R"("transport":{"bpm":0.0,"playing":false},"ui":{"selected":[0],"targets":[0]},)"
           R"("undo":0,"version":"2.0.3"})";
}

TEST(ModelView, FreshModelDumpsExactly) {
    // Comparing text instead of parsed JSON also catches a changed key order or a float that
    // became an integer, since the library treats 0 and 0.0 as equal.
    EXPECT_EQ(dumpJson(DeviceModel().toJson()), freshModelText());
}

TEST(ModelView, GroupOutsideTheSixIsAnEmptyObject) {
    const DeviceModel m = fixtures::connectedModel(4);
    // -1 and 6 lie just outside the valid range 0 to 5; INT_MIN and INT_MAX would expose index
    // arithmetic done before the range check.
    for (int g : {-1, 6, 7, INT_MIN, INT_MAX}) EXPECT_EQ(dumpJson(m.groupToJson(g)), "{}") << g;
}

TEST(ModelView, EditorApiFollowsTheFirmwareVersion) {
    // The change comes at 1.2.0. 0.9.0 has a high minor number but stays off, and 2.0.0 has a low
    // one but is on, so the major number must be compared first. The build text has no influence.
    const struct {
        std::optional<FirmwareVersion> firmware;
        bool editorApi;
    } cases[] = {
        {std::nullopt, false},
        {FirmwareVersion{1, 1, 9, ""}, false},
        {FirmwareVersion{0, 9, 0, ""}, false},
        {FirmwareVersion{1, 2, 0, ""}, true},
        {FirmwareVersion{2, 0, 0, ""}, true},
        {FirmwareVersion{2, 0, 0, "2612011415"}, true},
    };
    for (const auto& c : cases) {
        DeviceModel m;
        m.firmware = c.firmware;
        EXPECT_EQ(m.toJson()["editorApi"], c.editorApi) << (c.firmware ? c.firmware->toString() : "none");
    }
}

// The populated fixture: four of six groups held, original values apart from the edit buffer,
// a session preset, diagnostics, a preset list, an installation waiting for the restart.
class PopulatedView : public ::testing::Test {
protected:
    // Runs before each test, so a test may change m freely. The view is taken once at the end, and
    // a test that changes m afterwards has to call toJson again to see the effect.
    void SetUp() override {
        PresetImage p = fixtures::quietPreset(4, "Glass");
        VoiceGroupImage& g0 = p.groups[0];
        g0.header = {0, 1, 0, 1, 1, 0, 2, 3, 2};
        g0.setValue(0, 0.75f);                  // "wave": 7-bit 96
        g0.setNonModulated(2, 0.25f);           // "sustain": 7-bit 32
        g0.setSwitchByte(2, 1);                 // "legato"
        g0.setSwitchByte(5, 12);                // "pitchbendDepth": 12 semitones is choice 5
        g0.setLfoSwitch(0, 0, 3);               // "lfoType1"
        // The arguments are destination, source, depth, sign and enabled: this cell is listed
        // below as "d" 31 and "s" 0 with "pos" true, and a sign of -1 gives "pos" false.
        g0.setModulation(31, 0, 0.5f, 1, true);
        g0.setModulation(3, 2, 0.25f, -1, true);
        g0.setModulation(3, 0, 0.0f, 1, true);  // depth 0: not listed, enabled or not
        g0.setModulation(0, 8, 1.0f, 1, false);
        g0.setDetached(1, true);
        g0.setDetached(8, true);
        // Copied after the edits above, so the original differs from the edit buffer in "wave"
        // alone and the other parameters show equal current and original values.
        PresetImage loaded = p;
        loaded.groups[0].setValue(0, 0.5f);     // "wave" as loaded: 64
        m.applyImage(p);
        m.original = loaded;
        // Must follow applyImage, which fills the voice masks from the image. The bits set are 0,
        // 2 and 5, so group 0 holds those voices and the other groups hold none.
        m.groupVoices = {0b100101, 0, 0, 0, 0, 0};
        m.groupUnison[1] = true;
        m.selectedLfo[3] = 3;
        m.selectedSource[2] = 7;
        m.groupChannels = {2, 3, 4, 5, 6, 16};

        m.firmware = FirmwareVersion{1, 2, 0, "2610021200"};
        m.hasDiagnostics = true;
        m.freeMemory = 1000;
        m.usedMemory = 2000;
        m.usbRecoveries = 1;
        m.usbRefused = 2;
        m.scheduleMisses = 3;
        m.rxQueue = 4;
        m.txQueue = 5;
        m.refusals = 6;
        m.upMinutes = 7;
        m.busy = "Reading";
        m.busyWait = true;
        // Both reading flags are set on purpose: the view has room for one text, and the preset
        // list is expected to win over the scratchpad.
        m.readingPresetList = true;
        m.readingScratchpad = true;
        m.groupDirtyKnown = true;
        m.groupDirty = {false, true, false, false, false, true};
        PresetImage kept = fixtures::quietPreset(1, "Project");
        // Bank, sub-bank and number are stored from 0 and shown from 1, so 2, 0, 5 appears as slot
        // "3.1.6".
        kept.header[0] = 2;
        kept.header[1] = 0;
        kept.header[2] = 5;
        m.session = kept;
        m.sessionPending = true;
        m.presetList.resize(manifest::slotCount);
        // Slots 0, 21, 42 and so on up to 189 are empty, ten in all. The used count of 206
        // expected below therefore rests on a slotCount of 216.
        for (int i = 0; i < manifest::slotCount; ++i) m.presetList[size_t(i)].empty = i % 21 == 0 && i < 210;
        m.firmwareUpdate.progress.done = true;
        // Waiting for the restart overrides the finished progress: the view must report the update
        // as still running and not done.
        m.firmwareUpdate.waitingForRestart = true;
        // Only the size matters; the view reports it as fetchedBytes and leaves out the image
        // itself.
        m.firmwareUpdate.fetchedImage.resize(1234);
        m.firmwareUpdate.list = {{"2.0.0", "a.bin", false}, {"1.2.1", "b.bin", true}};
        m.selectedGroups = {1, 3};
        view = m.toJson();
    }

    DeviceModel m;
    json view;
};

TEST_F(PopulatedView, TopLevelStatus) {
    EXPECT_EQ(view["firmware"], "v1.2.0 (build 2610021200)");
    EXPECT_EQ(view["device"]["version"], "1.2.0");
    EXPECT_EQ(view["device"]["build"], "2610021200");
    EXPECT_EQ(view["editorApi"], true);
    EXPECT_EQ(view["busyWait"], true);
    EXPECT_EQ(view["reading"], "preset list");
    // Comparing JSON values ignores key order, unlike the text comparison of the fresh model.
    EXPECT_EQ(view["session"], json({{"pending", true}, {"name", "Project"}, {"slot", "3.1.6"}}));
    EXPECT_EQ(view["ui"], json({{"selected", {1, 3}}, {"targets", {1, 3}}}));
    EXPECT_EQ(view["library"]["used"], 206);
    EXPECT_EQ(view["firmwareUpdate"]["running"], true);
    EXPECT_EQ(view["firmwareUpdate"]["done"], false);
    EXPECT_EQ(view["firmwareUpdate"]["fetchedBytes"], 1234);
    EXPECT_EQ(view["firmwareUpdate"]["list"],
              json::parse(R"([{"beta":false,"file":"a.bin","version":"2.0.0"},{"beta":true,"file":"b.bin","version":"1.2.1"}])"));
    // The three counts catch keys added without a test. They equal those of the fresh model, so at
    // these levels a populated model fills in values but adds no keys; the additions are nested
    // deeper, as in "device" and "session".
    EXPECT_EQ(view["firmwareUpdate"].size(), 18u);
    EXPECT_EQ(view["library"].size(), 11u);
    EXPECT_EQ(view.size(), 30u);
}

TEST_F(PopulatedView, DiagnosticsOnlyWhenReported) {
    EXPECT_EQ(view["device"]["diagnostics"],
              json::parse(R"({"freeMemory":1000,"usedMemory":2000,"usbRecoveries":1,"usbRefused":2,)"
                          R"("scheduleMisses":3,"rxQueue":4,"txQueue":5,"refusals":6,"upMinutes":7})"));
    // The flag alone decides: the numbers are still in the model, yet the whole object disappears.
    m.hasDiagnostics = false;
    EXPECT_FALSE(m.toJson()["device"].contains("diagnostics"));
}

TEST_F(PopulatedView, BusyWaitNeedsABusyText) {
    // busyWait itself stays true in the model, so the false below comes from the empty text.
    m.busy.clear();
    EXPECT_EQ(m.toJson()["busyWait"], false);
}

TEST_F(PopulatedView, PresetFromTheEditBuffer) {
    const json& preset = view["preset"];
    EXPECT_EQ(preset["slot"], "3.1.6");
    EXPECT_EQ(preset["bank"], 2);
    EXPECT_EQ(preset["sub"], 0);
    EXPECT_EQ(preset["num"], 5);
    EXPECT_EQ(preset["name"], "Glass");
    EXPECT_EQ(preset["category"], 3);
    EXPECT_EQ(preset["author"], "tests");
    EXPECT_EQ(preset["description"], "described");
    EXPECT_EQ(preset["noteKeys"], json({60, 61, 62, 63, 64, 65}));
    EXPECT_EQ(preset["noteVelocities"], json({100, 101, 102, 103, 104, 105}));
    // Voice k of the fixture has note 60 + k, velocity 100 + k, aftertouch k and modwheel 10 * k,
    // so a mixed-up voice or row shows in the numbers.
    EXPECT_EQ(preset["voiceKeys"][4], json({{"note", 64}, {"velocity", 104}, {"aftertouch", 4}, {"modwheel", 40}}));
    EXPECT_EQ(preset["voiceKeys"].size(), 6u);
    EXPECT_EQ(preset["groupDirty"], json({false, true, false, false, false, true}));
    EXPECT_EQ(preset["ccIn"], 1);
    EXPECT_EQ(preset["ccOut"], 0);
}

TEST_F(PopulatedView, HeldGroupShowsItsSound) {
    const json g = view["groups"][0];
    EXPECT_EQ(g["index"], 0);
    EXPECT_EQ(g["channel"], 2);
    EXPECT_EQ(g["voices"], json({0, 2, 5}));
    EXPECT_EQ(g["hold"], 1);
    EXPECT_EQ(g["ccIn"], 1);
    EXPECT_EQ(g["ccOut"], 0);
    EXPECT_EQ(g["extIn"], 0);
    const json& params = g["params"];
    // A held group lists the complete parameter table, whereas a group that is not held has an
    // empty "params".
    EXPECT_EQ(params.size(), protocol::parameters.size());
    // A continuous parameter shows its 7-bit value, its float and the 7-bit value as loaded. The
    // numbers fit a factor of 128: 0.75 gives 96 and the original 0.5 gives 64. Switches such as
    // "legato" are bare numbers without an original.
    EXPECT_EQ(params["wave"], json({{"v", 96}, {"f", 0.75}, {"o", 64}}));
    EXPECT_EQ(params["sustain"], json({{"v", 32}, {"f", 0.25}, {"o", 32}}));
    EXPECT_EQ(params["legato"], 1);
    EXPECT_EQ(params["pitchbendDepth"], 5);
    EXPECT_EQ(params["lfoType1"], 3);
    EXPECT_EQ(params["hold"], 1);
    EXPECT_EQ(params["notePriority"], 2);
    // The list runs by destination, 0, 3, 31, and not in the order in which SetUp made the cells.
    // A cell that is switched off stays listed as long as its depth is not 0.
    EXPECT_EQ(g["mods"], json::parse(R"([{"s":8,"d":0,"depth":1.0,"pos":true,"on":false},)"
                                     R"({"s":2,"d":3,"depth":0.25,"pos":false,"on":true},)"
                                     R"({"s":0,"d":31,"depth":0.5,"pos":true,"on":true}])"));
    // One flag for each of the nine sources, with 1 and 8 set in SetUp.
    EXPECT_EQ(g["detached"], json({false, true, false, false, false, false, false, false, true}));
}

TEST_F(PopulatedView, GroupsNotHeldShowOnlyTheModel) {
    const json g = view["groups"][5];
    EXPECT_EQ(dumpJson(g), R"({"channel":16,"detached":[],"index":5,"mods":[],"params":{},)"
                           R"("selectedLfo":0,"selectedSource":0,"unison":false,"voices":[]})");
    EXPECT_EQ(view["groups"][3]["selectedLfo"], 3);
    // Group 3 has no voices in the mask but is among the four groups of the edit buffer, so it
    // still shows its sound; group 4 is the first one beyond them.
    EXPECT_TRUE(view["groups"][3].contains("hold"));
    EXPECT_EQ(view["groups"][2]["selectedSource"], 7);
    EXPECT_EQ(view["groups"][1]["unison"], true);
    EXPECT_FALSE(view["groups"][4].contains("hold"));
}

// JSON has no NaN or infinity: such floats are written as 0 wherever the view shows a float.
TEST_F(PopulatedView, NonFiniteFloatsAreWrittenAsZero) {
    const float inf = std::numeric_limits<float>::infinity();
    m.editBuffer->groups[0].setValue(0, std::nanf(""));
    m.editBuffer->groups[0].setModulation(5, 5, inf, 1, true);
    m.hostBpm = std::nan("");
    m.firmwareUpdate.progress.percent = -inf;
    m.admin.catchupDelta = std::numeric_limits<double>::infinity();
    // The view goes through text and back, so what is checked is what the page would receive. The
    // library alone would write these floats as null, which does not equal 0.0.
    const json v = json::parse(dumpJson(m.toJson()));
    EXPECT_EQ(v["groups"][0]["params"]["wave"]["f"], 0.0);
    // Index 2, because destination 5 falls between 3 and 31. The cell is listed although its depth
    // is written as 0.0, so the choice of what to list looks at the stored depth, which is
    // infinite, and not at the written one.
    EXPECT_EQ(v["groups"][0]["mods"][2], json({{"s", 5}, {"d", 5}, {"depth", 0.0}, {"pos", true}, {"on", true}}));
    EXPECT_EQ(v["transport"]["bpm"], 0.0);
    EXPECT_EQ(v["firmwareUpdate"]["percent"], 0.0);
    EXPECT_EQ(v["admin"]["advanced"]["catchupDelta"], 0.0);
}

}  // namespace
}  // namespace orvel6

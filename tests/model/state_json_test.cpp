// The plug-in state text: what is written, which preset it keeps, and how any text restores.
#include "model/device_model.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "model/base64.h"
#include "support/model_fixtures.h"

namespace orvel6 {
namespace {

using json = nlohmann::json;

// Builds the text of an "image" entry: the preset's deflated container in base64. keptName goes
// the opposite way.
std::string imageText(const PresetImage& p) {
    return toBase64(p.toDeflated());
}

// The name of the preset a state text keeps, or "" when it keeps none.
std::string keptName(const std::string& state) {
    // Text that is not JSON throws here, which fails the calling test.
    const json j = json::parse(state);
    if (!j.contains("image")) return "";
    const std::vector<uint8_t> bytes = fromBase64(j["image"].get<std::string>());
    std::string error;
    const auto image = PresetImage::parse(bytes.data(), bytes.size(), error);
    // The prefix keeps a damaged image apart from a missing one, which gives the empty string.
    return image ? image->name : "unreadable: " + error;
}

TEST(StateJson, ExactTextWithoutImages) {
    DeviceModel m;
    m.selectedGroups = {2, 0};
    // The groups were given as 2, 0 and come out ascending, because the set is ordered. Comparing
    // the whole text also pins the order of the keys and shows that no "image" entry is written
    // when the model holds no preset.
    EXPECT_EQ(m.toStateJson(), R"({"hostMidiIn":false,"stateVersion":2,"uiSelected":[0,2]})");
    m.hostMidiIn = true;
    m.selectedGroups = {5};
    EXPECT_EQ(m.toStateJson(), R"({"hostMidiIn":true,"stateVersion":2,"uiSelected":[5]})");
}

// The session is kept only while it is pending. A pending flag without a session falls back to the
// edit buffer, and a session that is not pending is not kept even when there is no edit buffer.
TEST(StateJson, KeepsThePendingSessionElseTheEditBuffer) {
    const struct {
        bool editBuffer, session, pending;
        const char* kept;
    } cases[] = {
        {true, true, true, "Session"},  {false, true, true, "Session"}, {true, true, false, "Edit"},
        {true, false, true, "Edit"},    {false, true, false, ""},       {false, false, false, ""},
    };
    for (const auto& c : cases) {
        DeviceModel m;
        if (c.editBuffer) m.editBuffer = fixtures::quietPreset(2, "Edit");
        if (c.session) m.session = fixtures::quietPreset(1, "Session");
        m.sessionPending = c.pending;
        // The three flags print as digits, so a failure at 110 is the row with both presets and
        // nothing pending.
        EXPECT_EQ(keptName(m.toStateJson()), c.kept) << c.editBuffer << c.session << c.pending;
    }
}

TEST(StateJson, RoundTripIntoAFreshModel) {
    DeviceModel saved = fixtures::connectedModel(10);
    saved.selectedGroups = {1, 3, 4};
    saved.hostMidiIn = true;
    DeviceModel restored;
    restored.restoreFromStateJson(saved.toStateJson());
    EXPECT_EQ(restored.selectedGroups, saved.selectedGroups);
    EXPECT_TRUE(restored.hostMidiIn);
    // Both are optionals that are dereferenced below, so the test has to stop if either is empty.
    ASSERT_TRUE(restored.editBuffer && restored.session);
    EXPECT_EQ(*restored.editBuffer, *saved.editBuffer);
    // The text holds a single image. In a model without an edit buffer it fills both places, so
    // both are compared with the saved edit buffer.
    EXPECT_EQ(*restored.session, *saved.editBuffer);
    EXPECT_FALSE(restored.synced);
    EXPECT_FALSE(restored.sessionPending);
    EXPECT_EQ(restored.groupVoices, saved.groupVoices);  // taken into the model as a load is
}

TEST(StateJson, SelectionFromOddValues) {
    // Numbers are cut to whole ones and held within 0 to 5: 7 gives 5, -3 gives 0 and 2.9 gives 2.
    // Elements that are not numbers are skipped, and when nothing is left the selection is group
    // 0. Integers are first reduced to 32 bits: 4294967298 is 2^32 + 2 and gives 2, while the
    // fraction 4294967296.5 goes to the upper end, 5.
    const struct {
        const char* uiSelected;
        std::set<int> groups;
    } cases[] = {
        {R"([7, -3, 2.9, "4"])", {0, 2, 5}},
        {"[]", {0}},
        {R"("1,2")", {0}},
        {"3", {0}},                            // not an array: no element is taken
        {R"({"g":2})", {0}},
        {"[null, true, {}, [1]]", {0}},
        {"[4294967298]", {2}},                 // an integer keeps its low 32 bits
        {"[-4294967295]", {1}},
        {"[18446744073709551615]", {0}},       // all ones: -1
        {"[4294967296.5, -1e300, 1e300]", {0, 5}},  // fractions saturate at the ends
        {"[5.999, -0.9, 3.0, 1e-9]", {0, 3, 5}},
        {"[3, 3, 1]", {1, 3}},
    };
    for (const auto& c : cases) {
        DeviceModel m;
        // Group 4 is in none of the expected sets, so a selection left over from before the
        // restore would show.
        m.selectedGroups = {4};
        // The value is pasted in as text, so the parser sees each number just as the table writes
        // it.
        m.restoreFromStateJson(std::string(R"({"uiSelected":)") + c.uiSelected + "}");
        EXPECT_EQ(m.selectedGroups, c.groups) << c.uiSelected;
    }
}

TEST(StateJson, HostMidiInOnlyFromABoolean) {
    const struct {
        const char* text;
        bool hostMidiIn;
    } cases[] = {
        {R"({"hostMidiIn":true})", true}, {R"({"hostMidiIn":false})", false}, {R"({"hostMidiIn":1})", false},
        {R"({"hostMidiIn":"true"})", false}, {R"({})", false},
    };
    for (const auto& c : cases) {
        DeviceModel m;
        // Starting from true shows that the restore writes the flag: a missing or wrongly typed
        // entry turns it off and doesn't leave it alone.
        m.hostMidiIn = true;
        m.restoreFromStateJson(c.text);
        EXPECT_EQ(m.hostMidiIn, c.hostMidiIn) << c.text;
    }
}

// Texts that are not a JSON object change nothing at all.
TEST(StateJson, NotAnObjectChangesNothing) {
    for (const char* text : {"", "[1,2]", "not json", "{\"uiSelected\":[1]", "null", "3", "\"{}\"",
                             "{\"uiSelected\":[1]} trailing"}) {
        DeviceModel m;
        // Neither value is what an empty object would restore, so a text wrongly taken for an
        // object would show in both checks.
        m.selectedGroups = {3, 4};
        m.hostMidiIn = true;
        m.restoreFromStateJson(text);
        EXPECT_EQ(m.selectedGroups, std::set<int>({3, 4})) << text;
        EXPECT_TRUE(m.hostMidiIn) << text;
    }
}

// An image that does not read (not base64 of a preset, not a deflate stream, or one that would
// inflate past the largest container) restores the selection and the flag and nothing else.
TEST(StateJson, DamagedOrOversizedImageTouchesNoPreset) {
    // A readable preset followed by padding that takes the container past the largest size.
    std::vector<uint8_t> padded = fixtures::quietPreset(2, "Padded").toContainer();
    padded.resize(PresetImage::maxContainerBytes + 1, 0);
    std::string error;
    ASSERT_TRUE(PresetImage::parseContainer(padded, error)) << "only its size may refuse it";
    const std::vector<uint8_t> oversized = PresetImage::deflate(padded);
    ASSERT_FALSE(oversized.empty());
    // This inflates without trouble, but what comes out is not a preset container.
    std::vector<uint8_t> foreign = PresetImage::deflate(std::vector<uint8_t>(200, 'x'));
    std::vector<uint8_t> cut = fixtures::quietPreset(2, "Cut").toDeflated();
    // Half of a good stream: it starts correctly and ends too early.
    cut.resize(cut.size() / 2);
    const struct {
        const char* what;
        // Held as json and not as text, so that the first row can be a number.
        json image;
    } cases[] = {
        {"not a string", 42},
        {"empty", ""},
        {"no alphabet characters", "!!!!"},
        {"not deflate", toBase64({1, 2, 3, 4, 5, 6, 7, 8})},
        {"not a container", toBase64(foreign)},
        {"cut short", toBase64(cut)},
        {"oversized", toBase64(oversized)},
    };
    for (const auto& c : cases) {
        DeviceModel m = fixtures::connectedModel(3);
        // Set by hand so that the check below can tell an untouched flag from one that was
        // cleared.
        m.synced = true;
        // A copy, since the edit buffer itself is what the restore might change.
        const PresetImage before = *m.editBuffer;
        // The inner {2} becomes an array with one element. A bare 2 would not be an array and
        // would select group 0.
        m.restoreFromStateJson(json({{"uiSelected", {2}}, {"hostMidiIn", true}, {"image", c.image}}).dump());
        EXPECT_EQ(m.selectedGroups, std::set<int>({2})) << c.what;
        EXPECT_TRUE(m.hostMidiIn) << c.what;
        EXPECT_FALSE(m.session) << c.what;
        EXPECT_FALSE(m.sessionPending) << c.what;
        EXPECT_TRUE(m.synced) << c.what;
        EXPECT_EQ(*m.editBuffer, before) << c.what;
    }
}

TEST(StateJson, ImageBeforeTheInstrumentWasReadBecomesTheEditBuffer) {
    const PresetImage project = fixtures::quietPreset(3, "Project");
    DeviceModel m;
    // Set before the restore to show that this path doesn't clear the flag. With no edit buffer
    // there is nothing to compare the image with, so the restore has no cause to decide it anew.
    m.sessionPending = true;
    m.restoreFromStateJson(json({{"image", imageText(project)}}).dump());
    ASSERT_TRUE(m.editBuffer && m.session);
    EXPECT_EQ(*m.editBuffer, project);
    EXPECT_EQ(*m.session, project);
    EXPECT_FALSE(m.synced);
    EXPECT_TRUE(m.sessionPending);  // kept as it was
    // The new model was given nothing but the image, so these values show that the preset was
    // taken in fully and not just stored.
    EXPECT_EQ(m.groupVoices, (std::array<int, 6>{1, 2, 4, 0, 0, 0}));
}

TEST(StateJson, ImageComparedWithTheInstrumentsEditBuffer) {
    const PresetImage project = fixtures::quietPreset(3, "Project");
    PresetImage renamed = project;  // the same sound under another name and slot
    renamed.name = "On the instrument";
    // The comparison has to pass over this byte and the name: the case with both changed expects
    // nothing pending.
    renamed.header[0] = 5;
    PresetImage other = project;
    // One changed value in one group is enough to make the two presets differ.
    other.groups[1].setValue(4, 0.125f);

    const struct {
        const PresetImage* onInstrument;
        bool pending;
    } cases[] = {{&renamed, false}, {&other, true}};
    for (const auto& c : cases) {
        DeviceModel m;
        // Stands for reading the instrument: it fills the edit buffer and sets synced, so the
        // restore below has something to compare with.
        m.applyImage(*c.onInstrument);
        ASSERT_TRUE(m.synced);
        m.restoreFromStateJson(json({{"image", imageText(project)}}).dump());
        EXPECT_EQ(m.sessionPending, c.pending);
        // An image equal in sound is dropped. Only one that differs is held as the session,
        // waiting beside the instrument's own preset.
        EXPECT_EQ(m.session.has_value(), c.pending);
        EXPECT_EQ(*m.editBuffer, *c.onInstrument);  // the instrument's preset is never replaced
        EXPECT_TRUE(m.synced);
    }
}

}  // namespace
}  // namespace orvel6

// The page's controls, each worked by a script as a user would: the gesture that reaches the
// Instance, and what the instrument (or the model it reported to) holds afterwards.
#include "page_fixture.h"

#ifdef ORVEL6_PAGE_TESTS

#include <cmath>
#include <cstring>

#include "model/base64.h"
#include "protocol/parameters.h"
#include "support/model_fixtures.h"

namespace orvel6::pagetest {
namespace {

// Works one control after another by script and follows each edit from the page to the
// instrument's model. A table row names the screen, the script and the expected gesture; work()
// runs it, takes the first such gesture sent after the script, and then polls the model until the
// result shows. The rows of a table share one page and one instrument, so a row may rely on the
// tab, selection or value an earlier row left behind. Parameters are looked up by id, and an
// unknown id throws, so a misspelt one stops the test instead of reading some other value.
const protocol::Parameter& row(const char* id) {
    for (const auto& p : protocol::parameters)
        if (std::strcmp(p.id, id) == 0) return p;
    throw std::runtime_error(id);
}

// One row of a table. An empty sentRight accepts any content of the gesture, and an empty
// resulting ends the check once the gesture has been sent, so such a row says nothing about the
// instrument.
struct Control {
    const char* name;
    const char* screen;   // shown before the action
    const char* action;   // JavaScript run in the page (T is the driver)
    const char* gesture;  // the type that must reach the Instance
    std::function<bool(const json&)> sentRight;          // the gesture's keys
    std::function<bool(const PageFixture&)> resulting;    // polled until it holds; null when nothing shows
    // The instrument reads its edit buffer back after this one: the next edit waits for that,
    // since an edit made while a read-back is on its way is not shown by it.
    bool readsBack = false;
};

struct PageControls : PageFixture {
    // Connects and waits for the first edit buffer, because the checks read it without asking
    // whether it is there.
    void SetUp() override {
        PageFixture::SetUp();
        // A skip in the base SetUp only leaves that function, and rig is then still null.
        if (IsSkipped()) return;
        ASSERT_TRUE(connected());
        // Being connected is not enough: the edit buffer and the channel settings may arrive
        // later, and a test that started earlier could read an empty optional.
        ASSERT_TRUE(pump([&] { return model().editBuffer.has_value() && model().presetChannel >= 1; }));
    }

    // Runs one row. The order matters: the screen is shown first, then the place in the list of
    // requests is noted, then the action runs, so neither the change of screen nor an earlier row
    // can supply the gesture.
    void work(const Control& c) {
        SCOPED_TRACE(c.name);
        run(std::string("O6.app.show('") + c.screen + "')");
        const size_t from = sent.size();
        run(c.action);
        // Gives the first gesture of the type, so an action that presses and releases a key is
        // judged by its press.
        const json g = waitGesture(c.gesture, from);
        if (c.sentRight) { EXPECT_TRUE(c.sentRight(g)) << g.dump(); }
        // The instrument answers on the simulated clock, which moves only inside pump, so the
        // result has to be polled; 10 seconds is the limit.
        if (c.resulting) { EXPECT_TRUE(pump([&] { return c.resulting(*this); }, 10)) << "the instrument did not follow"; }
        if (c.readsBack) {
            // Waits for the read-back to begin; without this the next wait could succeed before it
            // had started. The result is ignored, as a short read-back may already be over.
            pump([&] { return model().readingScratchpad; }, 2);
            // Ends when the read-back is finished and no other work is pending, so the next row's
            // edit will be shown.
            pump([&] { return !model().readingScratchpad && model().busy.empty(); }, 10);
        }
    }

    float paramF(int group, const char* id) const { return model().parameterFloat(group, row(id)); }
    // Dereferences the optional edit buffer, so it may be used only after SetUp has seen one.
    const VoiceGroupImage& group(int g) const { return model().editBuffer->groups[size_t(g)]; }
};

// Compares within 0.01, since values pass through a slider and a float on their way. Anything that
// is not a number, such as null, counts as not near.
bool near(const json& v, double want) { return v.is_number() && std::fabs(v.get<double>() - want) < 0.01; }

// The rows must stay in this order. Undo needs the edits before it, Paste needs the copied group,
// and the clicks on .subtab open the tab that the following rows work in. The group rows select
// {2}, then {2, 4} with Shift, and then return to {0}, so that the later rows edit the group they
// read back.
TEST_F(PageControls, EditorControlsReachTheInstrument) {
    // Labels count from one and gestures from zero: "Key 3" sends key 2, "Mode 2" sends mode 1 and
    // "Copy group 1" sends group 0. Voices are bits in groupVoices, so voice 0 moved to group 3
    // shows as bit 0 of groupVoices[3]. Undo accepts either the knob or the LFO choice going back,
    // since both were edited before it. The last row only checks that work has begun, not that it
    // has ended.
    const Control controls[] = {
        {"a knob of the sound", "editor", "T.setRange(T.param('exciter', 'Wave').querySelector('input'), 0.8)",
         "setParam", [](const json& g) { return g["id"] == "wave" && near(g["f"], 0.8) && !g.contains("group"); },
         [](const PageFixture& f) { return std::fabs(static_cast<const PageControls&>(f).paramF(0, "wave") - 0.8f) < 0.01f; }},
        {"a switch of the sound", "editor", "T.setCheck(T.param('envelope', 'Hold').querySelector('input'), true)",
         "setParam", [](const json& g) { return g["id"] == "hold" && g["v"] == 1; }, nullptr},
        {"a choice of the sound", "editor", "T.choose(T.param('envelope', 'Envelope Range').querySelector('select'), 2)",
         "setParam", [](const json& g) { return g["id"] == "range" && g["v"] == 2; },
         [](const PageFixture& f) { return f.model().parameterValue(0, row("range")) == 2; }},
        {"the LFO chooser", "editor", "T.click('LFO 3')", "setParam",
         [](const json& g) { return g["id"] == "lfoSelect" && g["v"] == 2; },
         [](const PageFixture& f) { return f.model().selectedLfo[0] == 2; }},
        {"Undo", "editor", "T.all('#statusbar button')[0].click()", "undo", nullptr,
         [](const PageFixture& f) { return std::fabs(static_cast<const PageControls&>(f).paramF(0, "wave") - 0.8f) > 0.01f || f.model().selectedLfo[0] != 2; }},
        {"a group", "editor", "T.all('.group-card')[2].click()", "selectGroup",
         [](const json& g) { return g["index"] == 2 && !g.contains("add"); },
         [](const PageFixture& f) { return f.model().selectedGroups == std::set<int>{2}; }},
        {"another group with Shift", "editor",
         "T.all('.group-card')[4].dispatchEvent(new MouseEvent('click', {bubbles: true, shiftKey: true}))", "selectGroup",
         [](const json& g) { return g["index"] == 4 && g["add"] == true; },
         [](const PageFixture& f) { return f.model().selectedGroups == std::set<int>{2, 4}; }},
        {"back to group 1", "editor", "T.all('.group-card')[0].click()", "selectGroup", nullptr,
         [](const PageFixture& f) { return f.model().selectedGroups == std::set<int>{0}; }},
        {"Copy group", "editor", "T.click('Copy group 1')", "copyGroup", [](const json& g) { return g["group"] == 0; },
         [](const PageFixture& f) { return f.model().copiedGroup.has_value(); }},
        {"Paste into a group", "editor", "T.click('Paste into group 1'); T.confirm()", "pasteGroup",
         [](const json& g) { return g["group"] == 0; }, nullptr, true},
        {"a source column", "editor", "document.querySelectorAll('.subtab')[1].click(); T.click('LFO2')", "selectSource",
         [](const json& g) { return g["source"] == 2; },
         [](const PageFixture& f) { return f.model().selectedSource[0] == 2; }},
        {"a matrix cell's depth", "editor",
         "document.querySelector('td.cell[data-d=\"6\"][data-s=\"0\"]').click();"
         "T.setRange(T.all('.cell-editor input[type=range]')[0], 0.5)", "setMod",
         [](const json& g) { return g["s"] == 0 && g["d"] == 6 && near(g["depth"], 0.5) && g["pos"] == true; },
         [](const PageFixture& f) {
             // depth takes the destination first and the source second, the reverse of the order
             // s, d in the gesture check above.
             return std::fabs(static_cast<const PageControls&>(f).group(0).depth(6, 0) - 0.5f) < 0.01f;
         }},
        {"a detach button", "editor", "T.click('Envelope', '.detach-row')", "detach",
         [](const json& g) { return g["button"] == 0 && g["detached"] == true; },
         [](const PageFixture& f) { return static_cast<const PageControls&>(f).group(0).detached(0); }},
        {"a voice's group", "editor",
         "document.querySelectorAll('.subtab')[2].click(); T.choose(T.all('.voice-cell select')[0], 3)", "assignVoice",
         [](const json& g) { return g["voice"] == 0 && g["group"] == 3; },
         [](const PageFixture& f) { return (f.model().groupVoices[3] & 1) != 0; }},
        {"unison for the preset", "editor", "T.setCheck(T.all('.voices .panel-body > label.check input')[0], true)",
         "unison", [](const json& g) { return g["on"] == true; },
         [](const PageFixture& f) { return f.model().unison; }},
        {"unison for a group", "editor", "T.setCheck(T.all('.unison-row input')[1], true)", "groupUnison",
         [](const json& g) { return g["group"] == 1 && g["on"] == true; }, nullptr},
        {"a voice key's note", "editor", "T.type(T.all('.voice-keys input')[0], '64')", "setVoiceKey",
         [](const json& g) { return g["voice"] == 0 && g["field"] == "note" && g["value"] == 64; },
         [](const PageFixture& f) { return f.model().editBuffer->voiceKeys[0][0] == 64; }},
        {"a voice key's Play", "editor", "T.press(T.all('.voice-keys .pad')[1], true)", "voiceKey",
         [](const json& g) { return g["voice"] == 1 && g["on"] == true; }, nullptr},
        {"a panel key", "editor", "T.press(T.button('Key 3'), true); T.press(T.button('Key 3'), false)", "panelKey",
         [](const json& g) { return g["key"] == 2 && g["on"] == true; }, nullptr},
        {"the panel mode", "editor", "T.click('Mode 2')", "setMode", [](const json& g) { return g["mode"] == 1; },
         [](const PageFixture& f) { return f.model().mode == 1; }},
        {"the preset's link flag", "editor",
         "document.querySelectorAll('.subtab')[3].click(); T.setCheck(T.all('.preset-tab label.check input')[2], true)",
         "setFlags", [](const json& g) { return g["link"] == true && !g.contains("group"); },
         [](const PageFixture& f) { return f.model().link; }},
        {"a group's CC flag", "editor", "T.setCheck(T.all('table.flags input')[0], false)", "setFlags",
         [](const json& g) { return g["group"] == 0 && g["ccIn"] == false; }, nullptr},
        {"a key of the keyboard", "editor", "T.press(T.all('.keys .key')[0], true)", "note",
         [](const json& g) { return g["note"] == 60 && g["on"] == true && g["velocity"] == 100; }, nullptr},
        {"the mod wheel", "editor", "T.setRange(T.all('.wheel input')[1], 0.5)", "wheel",
         [](const json& g) { return g["value"] == 64; }, nullptr},
        {"the pitch bend", "editor", "T.setRange(T.all('.wheel input')[0], 1)", "bend",
         [](const json& g) { return g["value"] == 16383; }, nullptr},
        {"Read again", "editor", "T.click('Read again')", "sync", nullptr, nullptr},
        {"Send to ORVEL 6", "editor", "T.click('Send to ORVEL 6', '.preset-bar')", "sendToDevice", nullptr,
         [](const PageFixture& f) { return !f.model().busy.empty(); }},
    };
    // A failed expectation does not stop the loop, so the later rows still run, on whatever state
    // the failed one left.
    for (const Control& c : controls) work(c);
}

// Follows a value all the way into storage: the knob sets 0.25 in the edit buffer, the dialog
// picks bank 2, and the stored image must hold 0.25 at the same parameter.
TEST_F(PageControls, WritingStoresTheEditedSoundInTheChosenSlot) {
    // Only the gesture is checked here; the value itself is proved by the stored slot below.
    work({"a knob", "editor", "T.setRange(T.param('exciter', 'Level').querySelector('input'), 0.25)", "setParam",
          nullptr, nullptr});
    // Only the bank is chosen, so sub and preset keep the dialog's values, which must both be 0.
    work({"Write…", "editor", "T.click('Write…'); T.choose(T.all('.dialog select')[0], 2); T.confirm()", "write",
          [](const json& g) { return g["bank"] == 2 && g["sub"] == 0 && g["preset"] == 0; },
          [](const PageFixture& f) {
              // Looks into the simulated instrument itself, because the model could show the edit
              // without anything being stored. The slot may give no image while polling, hence the
              // test before it is read.
              auto stored = f.rig->sim->slotImage(2, 0, 0);
              return stored && std::fabs(stored->groups[0].value(row("exciterLevel").valueIndex) - 0.25f) < 0.01f;
          }});
}

// The settings are found by their place among the selects of the screen, so adding or moving one
// there changes what these rows work: the first is the preset channel, the third is the channel of
// group index 1, and the last is the LED brightness.
TEST_F(PageControls, StatusBarAndSettingsReachTheInstrument) {
    // A change to one group's channel sends the whole list: six values, with the chosen 9 at index
    // 1.
    const Control controls[] = {
        {"Host MIDI", "editor", "T.setCheck(T.all('#statusbar input')[0], true)", "hostMidi",
         [](const json& g) { return g["on"] == true; }, [](const PageFixture& f) { return f.model().hostMidiIn; }},
        {"Diagnostics", "editor", "T.click('Diagnostics')", "diagnostics", nullptr,
         [](const PageFixture& f) { return f.model().hasDiagnostics; }},
        {"Rescan", "device", "T.click('Rescan')", "rescan", nullptr, nullptr},
        {"the preset channel", "settings", "T.choose(T.all('select', '#screen-settings')[0], 5)", "setGlobal",
         [](const json& g) { return g["id"] == "presetChannel" && g["value"] == 5; },
         [](const PageFixture& f) { return f.model().presetChannel == 5; }},
        {"a group's channel", "settings", "T.choose(T.all('select', '#screen-settings')[2], 9)", "setGlobal",
         [](const json& g) { return g["id"] == "groupChannels" && g["values"].size() == 6 && g["values"][1] == 9; },
         [](const PageFixture& f) { return f.model().groupChannels[1] == 9; }},
        {"the LED brightness", "settings", "T.choose(T.all('select', '#screen-settings').pop(), 1)", "setGlobal",
         [](const json& g) { return g["id"] == "ledBrightness" && g["value"] == 1; },
         [](const PageFixture& f) { return f.model().ledBrightness == 1; }},
    };
    for (const Control& c : controls) work(c);
}

// "Back to loaded" and "Clear destination" send a burst of edits as one undo step.
TEST_F(PageControls, BurstsOfEditsAreOneUndoStep) {
    // Two knobs are moved, so that going back takes two edits and a missing group would show as
    // two undo steps.
    gestureAfter("T.setRange(T.param('exciter', 'Wave').querySelector('input'), 0.7);"
                 "T.setRange(T.param('exciter', 'Level').querySelector('input'), 0.6)", "setParam");
    // gestureAfter returns at the first setParam, so both values are awaited before anything is
    // counted.
    ASSERT_TRUE(pump([&] { return paramF(0, "exciterLevel") > 0.5f && paramF(0, "wave") > 0.6f; }));
    pump([] { return false; }, 1.0);  // later edits of the same knob would fold into the last step
    // Taken after the pause, when both knob edits are already in the undo history.
    const int before = model().undoDepth;
    const size_t from = sent.size();
    run("T.click('Back to loaded', '.section-exciter')");
    EXPECT_FALSE(waitGesture("undoGroup", from).is_null());
    // Both parameters were loaded as 0, so values under 0.01 mean the section is back.
    EXPECT_TRUE(pump([&] { return paramF(0, "exciterLevel") < 0.01f && paramF(0, "wave") < 0.01f; }))
        << "the section did not go back to the loaded values";
    // Exactly the two changed parameters are sent; resending the untouched ones of the section
    // would raise the count.
    EXPECT_EQ(gesturesOf("setParam", from).size(), 2u);
    // The two edits add one step: with a depth of 2 before, it must be 3 and not 4.
    EXPECT_EQ(model().undoDepth, before + 1);

    // The same check for the matrix: the cell of destination 2 and source 5 gets a depth of 0.4
    // first, so there is something to clear.
    run("document.querySelectorAll('.subtab')[1].click();"
        "document.querySelector('td.cell[data-d=\"2\"][data-s=\"5\"]').click();"
        "T.setRange(T.all('.cell-editor input[type=range]')[0], 0.4)");
    ASSERT_TRUE(pump([&] { return group(0).depth(2, 5) > 0.3f; }));
    const size_t clearFrom = sent.size();
    run("T.click('Clear destination')");
    EXPECT_FALSE(waitGesture("undoGroup", clearFrom).is_null());
    // Compared exactly, because clearing has to give zero and not merely a small depth.
    EXPECT_TRUE(pump([&] { return group(0).depth(2, 5) == 0.0f; }));
}

// A host project brings its own preset: the page offers to send it or to forget it.
TEST_F(PageControls, TheProjectsPresetIsSentOrDiscardedFromItsBar) {
    PresetImage project = fixtures::quietPreset(6, "Project Pad");
    project.groups[0].setValue(row("wave").valueIndex, 0.9f);  // it must sound different to be offered
    // The form in which a host hands back saved state: JSON with the deflated preset image as
    // base64 text.
    const std::string state = json({{"image", toBase64(project.toDeflated())}}).dump();
    // Discard has to come first. After sending, the instrument holds the project's sound, and
    // loading the same state again would find no difference to offer.
    for (const char* choice : {"Discard", "Send to ORVEL 6"}) {
        SCOPED_TRACE(choice);
        rig->instance->loadState(state);
        ASSERT_TRUE(pump([&] { return model().sessionPending; }));
        // The model knows of the pending preset before the page has drawn it, so the bar is asked
        // repeatedly.
        EXPECT_TRUE(contains("Project Pad")(askUntil("return T.text('.session-bar')", contains("Project Pad"))));
        const bool send = std::string(choice) != "Discard";
        gestureAfter(std::string("T.click('") + choice + "', '.session-bar')", send ? "sendToDevice" : "discardSession");
        EXPECT_TRUE(pump([&] { return !model().sessionPending; }));
        // askUntil returns its last answer even when the condition never held, so the comparison
        // is what fails the test.
        EXPECT_EQ(askUntil("return T.all('.session-bar').length", [](const json& v) { return v == 0; }), 0) << "the bar stays";
        // Only sending changes the edit buffer; it is recognised by the preset's name.
        if (send) { EXPECT_TRUE(pump([&] { return model().editBuffer && model().editBuffer->name == "Project Pad"; })); }
    }
}

// Keys the page handles itself (the browser's own Tab, Enter and Space on buttons need no test).
TEST_F(PageControls, KeysWorkThePadsTheScreensAndUndo) {
    // Builds the script for one key event. The target is a JavaScript expression, and mods is
    // pasted into the event's options, so it must begin with a comma, as in ", altKey: true". The
    // event bubbles, so handlers on parent elements see it too.
    auto key = [](const std::string& target, const std::string& type, const std::string& k, const std::string& mods = "") {
        return target + ".dispatchEvent(new KeyboardEvent('" + type + "', {key: '" + k + "', bubbles: true" + mods + "}))";
    };
    // Kept on window because each script runs in a function of its own, where a local variable
    // would be gone by the next call.
    run("document.querySelectorAll('.subtab')[2].click(); window.pad = T.button('Key 5'); pad.focus()");
    json g = gestureAfter(key("pad", "keydown", " "), "panelKey");
    // Compares the whole gesture, so an extra field fails as well. "Key 5" is key 4.
    EXPECT_EQ(g, json({{"type", "panelKey"}, {"key", 4}, {"on", true}}));
    g = gestureAfter(key("pad", "keyup", " "), "panelKey");
    // Releasing Space must send the matching off, or the panel key would stay held.
    EXPECT_EQ(g, json({{"type", "panelKey"}, {"key", 4}, {"on", false}}));

    run("window.white = T.all('.keys .key')[2]; white.focus()");
    g = gestureAfter(key("white", "keydown", "Enter"), "note");
    // The first key of the keyboard is note 60, so the one at index 2 is 62.
    EXPECT_EQ(g.value("note", -1), 62);
    EXPECT_EQ(g.value("on", false), true);

    run(key("document.body", "keydown", "2", ", altKey: true"));
    EXPECT_EQ(ask("return location.hash"), "#library");
    // The focus is set first, because the arrow moves it on from the slot that has it.
    run("T.all('button.slot')[0].focus();" + key("T.all('button.slot')[0]", "keydown", "ArrowDown"));
    EXPECT_EQ(ask("return document.activeElement.querySelector('.slot-num').textContent"), "1.2.1");

    // Returns to the editor and its first tab, as the exciter knob is needed and this test had
    // opened the third tab.
    run(key("document.body", "keydown", "1", ", altKey: true") + ";document.querySelectorAll('.subtab')[0].click()");
    gestureAfter("T.setRange(T.param('exciter', 'Wave').querySelector('input'), 0.3)", "setParam");
    // The step must be in the history before its depth is noted, or the comparison after Ctrl+Z
    // would start from the wrong number.
    ASSERT_TRUE(pump([&] { return model().undoDepth > 0; }));
    const int depth = model().undoDepth;
    gestureAfter(key("document.body", "keydown", "z", ", ctrlKey: true"), "undo");
    EXPECT_TRUE(pump([&] { return model().undoDepth == depth - 1; }));
}

}  // namespace
}  // namespace orvel6::pagetest

#endif

// The page draws again only what changed since its last drawing: what it skips must never leave
// a control showing something other than the model, whether the change came from the
// instrument, from the page's own gestures, or while the user held the control.
#include "page_fixture.h"

#ifdef ORVEL6_PAGE_TESTS

#include <algorithm>
#include <cstring>

#include "protocol/parameters.h"
#include "support/fault_transport.h"

namespace orvel6::pagetest {
namespace {

const protocol::Parameter& parameter(const char* id) {
    return *std::find_if(protocol::parameters.begin(), protocol::parameters.end(),
                         [&](const protocol::Parameter& p) { return std::strcmp(p.id, id) == 0; });
}

struct PageUpdate : PageFixture {
    void SetUp() override {
        PageFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(connected());
        ASSERT_TRUE(pump([&] { return model().editBuffer.has_value(); }));
    }
    // The instrument reports its knob of that parameter turned to `value` in group 0.
    void turnOnPanel(const char* id, int value) {
        rig->link->forgeControlChange(model().groupChannels[0], parameter(id).cc, value);
    }
    static constexpr const char* wave = "T.param('exciter', 'Wave').querySelector('input[type=range]')";
    // Where the Wave knob stands, and where the last model the page got puts it.
    json knob() {
        return ask(std::string("return [") + wave + ".value, String(Math.round(O6.proto.state.model.groups[0].params.wave.f * 1000))]");
    }
    static bool atModel(const json& v) { return v.is_array() && v.size() == 2 && v[0] == v[1]; }
};

TEST_F(PageUpdate, AKnobHeldThroughAPushShowsTheInstrumentsValueOnceLetGo) {
    run("O6.app.show('editor'); document.querySelectorAll('.subtab')[0].click()");
    turnOnPanel("wave", 20);
    ASSERT_TRUE(contains("20")(askUntil("return T.param('exciter', 'Wave').querySelector('.param-value').textContent",
                                        [](const json& v) { return v == "20"; })));
    const json before = knob();
    ASSERT_TRUE(atModel(before)) << before;
    run(std::string("T.press(") + wave + ", true)");
    turnOnPanel("wave", 100);
    // While held the knob stays where the user has it; its number follows the instrument.
    EXPECT_EQ(askUntil("return T.param('exciter', 'Wave').querySelector('.param-value').textContent",
                       [](const json& v) { return v == "100"; }), "100");
    EXPECT_EQ(knob()[0], before[0]);
    run(std::string("T.press(") + wave + ", false)");
    // The next push, which changes nothing for this row, still puts the knob where the model is.
    rig->instance->notifyModelChanged();
    const json after = askUntil("return " + std::string("[") + wave + ".value, String(Math.round(O6.proto.state.model.groups[0].params.wave.f * 1000))]", atModel);
    EXPECT_TRUE(atModel(after)) << after;
    EXPECT_NE(after[0], before[0]);
}

TEST_F(PageUpdate, AMatrixCellShowsEachChangeOfItsDepthAndItsSwitch) {
    run("O6.app.show('editor'); document.querySelectorAll('.subtab')[1].click()");
    const std::string cell = "document.querySelector('td.cell[data-d=\"3\"][data-s=\"2\"]')";
    const std::string drawn = "var c = " + cell + "; return [c.className, c.querySelector('.bar').style.getPropertyValue('--depth')]";
    struct Step {
        double depth;
        bool on;
        json shown;
    };
    const Step steps[] = {
        {0.5, true, json::array({"cell active", "50%"})},
        {0.75, true, json::array({"cell active", "75%"})},
        {0.75, false, json::array({"cell active off", "75%"})},
        {0.0, true, json::array({"cell", "0%"})},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.shown.dump());
        rig->shell.gesture(*rig->instance, {{"type", "setMod"}, {"s", 2}, {"d", 3}, {"depth", s.depth}, {"pos", true}, {"on", s.on}});
        EXPECT_EQ(askUntil(drawn, [&](const json& v) { return v == s.shown; }), s.shown);
    }
}

}  // namespace
}  // namespace orvel6::pagetest

#endif

// The page in the real web view against the Instance and its simulated instrument: how it
// speaks the page protocol on load and after a reload, that each screen draws what the
// instrument reported, and that texts from the instrument stay text.
#include "page_fixture.h"

#ifdef ORVEL6_PAGE_TESTS

#include <algorithm>
#include <set>

#include "support/model_fixtures.h"

namespace orvel6::pagetest {
namespace {

// A request without an id counts as -1. Repeated ids merge in the set, so a set smaller than its
// list shows that an id was used twice.
std::set<long long> idsOf(const std::vector<json>& requests) {
    std::set<long long> ids;
    for (const json& r : requests) ids.insert(r.value("id", -1LL));
    return ids;
}

using Page = PageFixture;

// The count of model requests is taken before the wait for the connection, so a repeat sent during
// that wait fails the comparison just as a later one would.
TEST_F(Page, AsksForTheModelUntilAnsweredThenForTheListAndTheViewsWithUniqueIds) {
    ASSERT_FALSE(requestsNamed("requestModel").empty());
    EXPECT_EQ(gesturesOf("manifest").size(), 1u);
    // Once the model has come, the page stops asking for it.
    size_t asked = requestsNamed("requestModel").size();
    ASSERT_TRUE(connected());
    // The condition is never true, so the pump runs for its whole limit and gives a late repeat
    // time to turn up.
    pump([] { return false; }, 1.5);
    EXPECT_EQ(requestsNamed("requestModel").size(), asked);
    EXPECT_FALSE(requestsNamed("requestLibrary").empty());
    EXPECT_FALSE(requestsNamed("requestChangelogs").empty());

    for (const json& r : sent) {
        ASSERT_TRUE(r.is_object());
        EXPECT_EQ(r.value("msg", ""), "ORVEL6");
        // The type is asserted before the value is read: get would turn a fraction such as 1.5
        // into 1 without complaint, and it throws on a string.
        ASSERT_TRUE(r["id"].is_number_integer()) << r.dump();
        EXPECT_GE(r["id"].get<long long>(), 1);
        EXPECT_LE(r["id"].get<long long>(), INT_MAX);
        EXPECT_TRUE(r["args"].is_array());
    }
    EXPECT_EQ(idsOf(sent).size(), sent.size()) << "an id was used twice";
}

TEST_F(Page, AReloadedPageUsesIdsTheOldPageNeverUsedAndAsksAgain) {
    ASSERT_TRUE(connected());
    const std::set<long long> before = idsOf(sent);
    // The list of sent requests keeps growing across a reload. This index marks where the new
    // page's requests begin.
    const size_t from = sent.size();
    load();
    std::vector<json> after(sent.begin() + long(from), sent.end());
    ASSERT_FALSE(after.empty());
    EXPECT_FALSE(requestsNamed("requestModel", from).empty());
    for (long long id : idsOf(after)) EXPECT_EQ(before.count(id), 0u) << "id " << id << " again after the reload";
}

// One row of the screen table. The expected text is a function because it depends on a model that
// exists only once the instrument has answered.
struct ScreenCase {
    const char* screen;
    const char* shown;      // JavaScript giving the text the screen shows
    std::function<std::string(const DeviceModel&)> expected;  // found within that text
};

// The instrument reports a firmware version chosen by the test; each screen shows what it got.
struct PageOfAnInstrument : PageFixture {
    // The version is set in the constructor because gtest builds the fixture before it calls
    // SetUp, so the value is in place when the set-up runs.
    PageOfAnInstrument() { firmwareVersion = "1.3.7"; }
};

TEST_F(PageOfAnInstrument, EveryScreenDrawsWhatTheInstrumentReported) {
    ASSERT_TRUE(connected());
    // The cases below dereference the edit buffer, read entry 7 of the preset list and name the
    // preset channel, so all three must have arrived before the table is used.
    ASSERT_TRUE(pump([&] { return model().editBuffer.has_value() && model().presetChannel >= 1 && model().libraryLoaded; }));
    const ScreenCase cases[] = {
        {"editor", "return T.text('.preset-name') + ' ' + T.text('#statusbar')",
         [](const DeviceModel& m) { return m.editBuffer->name; }},
        {"editor", "return T.text('#statusbar')", [](const DeviceModel&) { return std::string("firmware 1.3.7"); }},
        {"editor", "return T.text('#statusbar')", [](const DeviceModel&) { return std::string("Connected"); }},
        {"library", "return T.text('#screen-library')", [](const DeviceModel& m) { return m.presetList[7].name; }},
        {"library", "return T.text('#screen-library')", [](const DeviceModel& m) {
             // The used slots are the 216 less the empty entries: with 16 empty ones the screen
             // must read "200 of 216 slots used".
             return std::to_string(216 - std::count_if(m.presetList.begin(), m.presetList.end(),
                                                       [](const manifest::Entry& e) { return e.empty; })) + " of 216 slots used";
         }},
        {"device", "return T.text('#screen-device')", [](const DeviceModel& m) { return m.serial.empty() ? "Power-ups" : m.serial; }},
        {"device", "return T.text('#screen-device')", [](const DeviceModel& m) { return std::to_string(m.powerUps); }},
        {"device", "return T.text('#screen-device')", [](const DeviceModel&) { return std::string("1.3.7"); }},
        {"settings", "return T.all('select', '#screen-settings')[0].selectedOptions[0].textContent",
         [](const DeviceModel& m) { return "Channel " + std::to_string(m.presetChannel); }},
        {"firmware", "return T.text('#screen-firmware')",
         [](const DeviceModel&) { return std::string("No USB access"); }},
        {"service", "return T.text('#screen-service')", [](const DeviceModel&) { return std::string("Password"); }},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.screen);
        run(std::string("O6.app.show('") + c.screen + "')");
        // The wanted text is worked out once, after the screen is shown, and the page is then
        // polled until it contains that text.
        const std::string want = c.expected(model());
        json text = askUntil(c.shown, contains(want));
        EXPECT_TRUE(contains(want)(text)) << "wanted \"" << want << "\" in " << text;
    }
}

// A preset named with markup and script reaches the page through the instrument.
struct PageWithHostileTexts : PageFixture {
    // Each text would set ran to a different number, so a failure tells which one was executed: 1
    // for the name, 2 for the author, 3 for the description.
    PageWithHostileTexts() {
        PresetImage image = fixtures::quietPreset(6, "<img src=x onerror=ran=1>");
        image.author = "<b onclick=ran=2>me</b>";
        image.description = "<script>ran=3</script>";
        initImage = image.toDeflated();
    }
};

TEST_F(PageWithHostileTexts, AreShownAsTextAndNothingRuns) {
    ASSERT_TRUE(connected());
    ASSERT_TRUE(pump([&] { return model().editBuffer.has_value(); }));
    // Start from the init preset: the instrument then holds the hostile name and reports it.
    run("T.click('Init…')");
    run("T.confirm()");
    // Only the start of the name is matched here, and the later checks compare the page with the
    // model's own copy, not with the literal above.
    ASSERT_TRUE(pump([&] { return model().editBuffer && model().editBuffer->name.find("<img") == 0; }))
        << "the instrument never reported the init preset";
    const std::string name = model().editBuffer->name;
    EXPECT_EQ(askUntil("return T.text('.preset-name')", [&](const json& v) { return v == name; }), name);
    run("document.querySelectorAll('.subtab')[3].click()");
    // The description is the text waited for. The loop then looks for the name and the author in
    // that same snapshot of the tab.
    const json texts = askUntil("return T.text('.preset-tab')", contains(model().editBuffer->description));
    for (const std::string& t : {name, model().editBuffer->author, model().editBuffer->description})
        EXPECT_TRUE(contains(t)(texts)) << t << " not shown in " << texts;
    // A broken image reports its error some time after it is inserted, so the page gets a moment
    // in which a handler could run.
    pump([] { return false; }, 0.5);
    // Had the texts been parsed as markup, they would have left img or b elements. The check
    // covers the whole document, so the page itself must use neither element.
    EXPECT_EQ(ask("return document.querySelectorAll('img, b').length"), 0);
    // A script element inserted through innerHTML does not run, so ran alone would not reveal it.
    // Inline script elements are therefore counted as well.
    EXPECT_EQ(ask("return document.querySelectorAll('script:not([src])').length"), 0);
    EXPECT_EQ(ask("return typeof window.ran"), "undefined");
}

}  // namespace
}  // namespace orvel6::pagetest

#endif

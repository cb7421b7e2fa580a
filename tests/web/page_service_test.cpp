// The service page unlocked from the page itself, in the real web view, by the Instance of a
// build with the tests' own service secret: the password typed, the real derivation, the page
// showing what only an unlocked page shows, and the lock.
#include "page_fixture.h"

#ifdef ORVEL6_PAGE_TESTS

#include "support/service_secret.h"

namespace orvel6::pagetest {
namespace {

struct PageService : PageFixture {
    PageService() { passwordCheck = fixtures::checkServicePassword; }
    void SetUp() override {
        PageFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(connected());
        run("O6.app.show('service')");
    }
    bool openShown() { return ask("return T.all('#screen-service .service-open').length > 0") == true; }
};

TEST_F(PageService, TheRightPasswordUnlocksThePageAndTheLockClosesIt) {
    ASSERT_FALSE(openShown());
    const size_t from = sent.size();
    run("var p = document.querySelector('#screen-service input[type=password]'); p.value = " +
        json(fixtures::servicePassword).dump() + ";"
        "p.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}))");
    waitGesture("adminUnlock", from);
    ASSERT_TRUE(pump([&] { return model().admin.unlocked; }));
    EXPECT_EQ(askUntil("return T.all('#screen-service .service-open').length > 0",
                       [](const json& v) { return v == true; }),
              true);
    EXPECT_EQ(ask("return document.querySelector('#screen-service input[type=password]').value"), "");
    // The advanced values read on unlocking are shown.
    EXPECT_TRUE(contains("THD level")(ask("return T.text('#screen-service')")));

    run("T.click('Lock', '#screen-service')");
    ASSERT_TRUE(pump([&] { return !model().admin.unlocked; }));
    EXPECT_EQ(askUntil("return T.all('#screen-service .service-open').length > 0",
                       [](const json& v) { return v == false; }),
              false);
}

}  // namespace
}  // namespace orvel6::pagetest

#endif

// A firmware installation made from the page, in the real web view: the Instance's USB device is
// the DfuSe fake, and the page shows the installation's stages, its progress and its result.
#include "page_fixture.h"

#ifdef ORVEL6_PAGE_TESTS

#include "model/base64.h"
#include "support/dfuse_fake.h"
#include "support/firmware_fixtures.h"

namespace orvel6::pagetest {
namespace {

struct PageInstall : PageFixture {
    PageInstall() {
        usbDevice = &device;
        usbClock = &usbHost;
    }
    void SetUp() override {
        PageFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(connected());
        run("O6.app.show('firmware')");
    }
    FakeHost usbHost;
    DfuseFake device{usbHost};
};

TEST_F(PageInstall, TheProgressAndTheResultAreShown) {
    const auto image = fixtures::firmwareImage(60000);
    rig->shell.gesture(*rig->instance, {{"type", "firmwareFile"}, {"data", toBase64(image)}, {"name", "x_v1_2_0.bin"}});
    ASSERT_TRUE(contains("Ready: firmware 1.2.0")(askUntil("return T.text('#screen-firmware')", contains("Ready: firmware 1.2.0"))));
    const size_t from = sent.size();
    run("T.click('Install', '#screen-firmware')");
    run("T.confirm()");
    waitGesture("firmwareInstall", from);

    // What the page shows while the installer writes: a stage, a bar, a share between the ends.
    bool sawWriting = false, sawShare = false;
    pump([&] {
        const json shown = ask("var p = document.querySelector('#screen-firmware .install-progress');"
                               "return [p.querySelector('.stage').textContent, p.querySelector('progress').value,"
                               "p.querySelector('.result-text').textContent]");
        const std::string stage = shown[0];
        const double value = shown[1];
        sawWriting = sawWriting || stage.find("Writing") != std::string::npos;
        sawShare = sawShare || (value > 20 && value < 100 && stage.find("Do not switch ORVEL 6 off.") != std::string::npos);
        return model().firmwareUpdate.progress.done;
    }, 120);
    EXPECT_TRUE(sawWriting);
    EXPECT_TRUE(sawShare);
    EXPECT_EQ(device.flashAt(0x08020000, image.size()), image);
    EXPECT_TRUE(contains("Firmware 1.2.0 installed")(
        askUntil("return T.text('#screen-firmware .result-text')", contains("Firmware 1.2.0 installed"), 200)));
}

}  // namespace
}  // namespace orvel6::pagetest

#endif

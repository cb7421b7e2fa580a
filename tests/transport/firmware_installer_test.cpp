/*
 * Drives whole firmware installations against a fake USB device and a simulated clock, and checks
 * what the installer reports, logs and sends. Each Procedure row prepares the fake, then the test
 * body checks the rules common to success or failure and the row's own check adds the rest. The
 * single tests cover repeated calls to install() and a null progress callback. The Destruction
 * rows destroy the installer at a chosen wait and check that nothing continues. Faults have to be
 * in place before install(), because it reports and starts work before it returns.
 */
#include "support/installation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace orvel6 {
namespace {

using Request = DfuseFake::Request;
using Kind = DfuseFake::Kind;

// The application begins 0x20000 bytes, one erase sector, above the start of flash; the space
// below it holds the bootloader.
constexpr unsigned appStart = 0x08020000;
constexpr unsigned flashStart = 0x08000000;
const std::string ioError = "Input/Output Error";
const std::string legatoText =
    "ORVEL 6 is in its own update mode, not in the chip's ROM loader: switch it off, then on again with LEGATO "
    "held, and repeat step 1";

// In DfuSe a lone 0x41 byte erases the whole flash, while 0x41 followed by a four-byte address
// erases one sector, so the length is what tells this command from the next one.
bool isMassErase(const Request& r) { return DfuseFake::isCommand(r, 0x41, 1); }
bool isSectorErase(const Request& r) { return DfuseFake::isCommand(r, 0x41, 5); }
bool isSetAddress(const Request& r) { return DfuseFake::isCommand(r, 0x21, 5); }
// A download with block number 0 and no data ends a DfuSe session. CLRSTATUS has the same value
// and no data either, so use this on downloads(), or test the kind and request number too.
bool isLeave(const Request& r) { return r.value == 0 && r.data.empty(); }
uint32_t addressOf(const Request& r) { return DfuseFake::commandAddress(r); }
// The erase test comes first so that an address is read from a five-byte command only.
bool isSector(const Request& r, uint32_t address) { return isSectorErase(r) && addressOf(r) == address; }

std::vector<float> percents(const std::vector<FirmwareProgress>& reports)
{
    std::vector<float> out;
    for (const FirmwareProgress& p : reports)
        out.push_back(p.percent);
    return out;
}

// What a scenario sets up on the fake, and checks beyond its outcome.
struct Scenario {
    // Also becomes the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    DfuseFake::Options options;
    // Length of the Installation::pattern image; the rows also use 0 and sizes one byte past the
    // end of flash.
    size_t imageSize;
    unsigned start;
    bool wholeFlash;
    // Runs once the fake exists and before install(). It may be null when the options alone
    // describe the device.
    std::function<void(DfuseFake&)> arrange;
    std::string error;  // empty: the installation succeeds
    // Runs after the common checks, and may be null when those are enough.
    std::function<void(Installation&)> check;
};

// GoogleTest finds this through the struct's namespace and prints the name for a failing row;
// without it the row would be printed as raw bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// A device in the chip's ROM loader. The default fill 0xFF is what erased flash reads as; the
// successful mass erase row passes 0x00 so that the flash does not start out blank.
DfuseFake::Options rom(uint8_t fill = 0xFF)
{
    DfuseFake::Options o;
    o.romLoader = true;
    o.flashFill = fill;
    return o;
}

// A device running ORVEL 6's own bootloader, which is what the default options give. The optional
// callback adjusts single options in place, so a row states only what differs.
DfuseFake::Options own(std::function<void(DfuseFake::Options&)> change = nullptr)
{
    DfuseFake::Options o;
    if (change)
        change(o);
    return o;
}

// Makes matching out requests fail with the text in ioError. The kind is tested before the
// predicate, so a predicate that looks only at the value, such as r.value == 3, cannot hit a
// status read.
std::function<void(DfuseFake&)> refuseWhen(std::function<bool(const Request&)> which)
{
    return [which](DfuseFake& d) {
        d.refuse = [which](const Request& r) { return r.kind == Kind::out && which(r) ? ioError : std::string(); };
    };
}

// Gives matching requests a DFU bStatus and the others 0, which is OK. The refuse hook stays
// unset, so the error arrives as a reported status and the expected texts say failed, not refused.
// The rows use 3 for errWRITE, 4 for errERASE, 8 for errADDRESS and 14 for errUNKNOWN.
std::function<void(DfuseFake&)> finishWhen(std::function<bool(const Request&)> which, int bStatus)
{
    return [which, bStatus](DfuseFake& d) {
        d.finishWith = [which, bStatus](const Request& r) { return which(r) ? bStatus : 0; };
    };
}

// Passes the predicate on with no filter on the kind, unlike refuseWhen, so it must match only the
// requests meant to hang. Rows use it where the expected end is a timeout.
std::function<void(DfuseFake&)> hangWhen(std::function<bool(const Request&)> which)
{
    return [which](DfuseFake& d) { d.hangs = which; };
}

// Counts write attempts: each attempt sends set address once before its blocks, so 1 means no
// retry and 2 or 3 mean retries with smaller blocks.
size_t setAddressCount(const Installation& i)
{
    const auto d = i.device.downloads();
    return static_cast<size_t>(std::count_if(d.begin(), d.end(), isSetAddress));
}

class Procedure : public testing::TestWithParam<Scenario> {};

TEST_P(Procedure, EndsAsExpected)
{
    const Scenario& s = GetParam();
    Installation i(s.options);
    if (s.arrange)
        s.arrange(i.device);
    const std::vector<uint8_t> image = Installation::pattern(s.imageSize);
    i.installer->install(image, s.start, s.wholeFlash);
    // Nothing below makes sense for a run that has not ended, and reports.back() needs at least
    // one report, so this stops the test.
    ASSERT_TRUE(i.runToEnd());

    const FirmwareProgress& last = i.reports.back();
    EXPECT_FALSE(last.running);
    EXPECT_EQ(last.error, s.error);
    const auto downloads = i.device.downloads();
    if (s.error.empty()) {
        EXPECT_TRUE(last.done);
        EXPECT_EQ(last.stage, "ORVEL 6 is restarting");
        EXPECT_EQ(last.percent, 100.0f);
        // Reads the fake's flash back from the start address, which catches blocks that were
        // acknowledged but landed in the wrong place.
        EXPECT_EQ(i.device.flashAt(s.start, image.size()), image);
        ASSERT_FALSE(downloads.empty());
        // Leave has to be the final download, since the device restarts into the new firmware on
        // it.
        EXPECT_TRUE(isLeave(downloads.back()));
    } else {
        EXPECT_TRUE(last.failed);
        EXPECT_FALSE(last.done);
        // The failure must reach the log too, with the same text as the report, so that it is not
        // lost when no callback is set.
        EXPECT_EQ(i.host.logLines.back(), "FirmwareInstaller: " + s.error);
        EXPECT_TRUE(std::none_of(downloads.begin(), downloads.end(), isLeave)) << "no leave after a failure";
        // Open requests do not count here, because an open can fail: neverAppears makes 41 of them
        // and has nothing to close. A transfer or a close proves that one succeeded.
        const bool opened = i.device.count(Kind::close) + i.device.count(Kind::in) + i.device.count(Kind::out) > 0;
        if (opened) {
            EXPECT_EQ(i.device.requests.back().kind, Kind::close) << "the device is closed before the failure";
        }
    }
    // Every report carries the whole record; only the last one has left the running state.
    for (size_t n = 0; n + 1 < i.reports.size(); ++n)
        EXPECT_TRUE(i.reports[n].running) << n;
    if (s.check)
        s.check(i);
}

// Expected percentages for 5000 bytes on the own bootloader. Waiting and the start of erasing both
// report 0, then each of 15 sectors adds 20/15, so index 16 reaches 20. Index 17 repeats 20 as
// writing starts, and three blocks add 25 each up to 95, the short last block counting as much as
// a full one. Starting the firmware reports 98 and the end 100.
const std::vector<float> ownPercents = {0,      0,      20.f / 15,  40.f / 15,  60.f / 15,  80.f / 15,
                                        100.f / 15, 120.f / 15, 140.f / 15, 160.f / 15, 180.f / 15, 200.f / 15,
                                        220.f / 15, 240.f / 15, 260.f / 15, 280.f / 15, 20,     20,
                                        45,     70,     95,     98,     100};

// Data blocks are numbered from 2, so a fault on value 3 is reported as block 2. Apart from the
// three rows refused for their size, the images have 5000 bytes: 3 blocks of 2048, 5 of 1024 or 10
// of 512. Status 14 leads to another try with smaller blocks, while status 3 ends the run at once.
// The oversized rows pass the flash end at 0x08200000 by one byte: 0x08020000 + 0x1E0001 =
// 0x08200001.
INSTANTIATE_TEST_SUITE_P(
    Installations, Procedure,
    testing::Values(
        Scenario{"ownBootloader5000", own(), 5000, appStart, false, nullptr, "",
                 [](const Installation& i) {
                     const auto d = i.device.downloads();
                     // 15 sector erases, one set address, three data blocks and the leave; the
                     // size is asserted because the indexes below rely on it.
                     ASSERT_EQ(d.size(), 15u + 1 + 3 + 1);
                     // The whole application region is erased, from 0x08020000 to the sector at
                     // 0x081E0000, though 5000 bytes fit into the first sector.
                     for (uint32_t k = 0; k < 15; ++k)
                         EXPECT_TRUE(isSector(d[k], appStart + k * 0x20000)) << k;
                     EXPECT_TRUE(isSetAddress(d[15]) && addressOf(d[15]) == appStart);
                     EXPECT_EQ(d[16].value, 2);
                     EXPECT_EQ(d[16].data.size(), 2048u);
                     EXPECT_EQ(d[17].value, 3);
                     EXPECT_EQ(d[17].data.size(), 2048u);
                     // The remainder is sent at its true length without padding: 5000 - 2 * 2048 =
                     // 904.
                     EXPECT_EQ(d[18].value, 4);
                     EXPECT_EQ(d[18].data.size(), 904u);
                     const auto p = percents(i.reports);
                     // Compared by size first so that the loop cannot run past either list.
                     ASSERT_EQ(p.size(), ownPercents.size());
                     for (size_t n = 0; n < p.size(); ++n)
                         EXPECT_NEAR(p[n], ownPercents[n], 1e-4) << n;
                     EXPECT_EQ(i.reports[0].stage, "Waiting for ORVEL 6 in update mode");
                     EXPECT_EQ(i.reports[1].stage, "Erasing the old firmware (presets are kept)");
                     EXPECT_EQ(i.reports[16].stage, "Erasing the old firmware (presets are kept)");
                     EXPECT_EQ(i.reports[17].stage, "Writing the new firmware");
                     EXPECT_EQ(i.reports[21].stage, "Starting the new firmware");
                     EXPECT_NE(std::find(i.host.logLines.begin(), i.host.logLines.end(),
                                         "FirmwareInstaller: DFU device 0x00000483:0x0000DF00 (ORVEL 6 bootloader)"),
                               i.host.logLines.end());
                 }},
        Scenario{"romLoaderFirmware", rom(), 5000, appStart, false, nullptr, "",
                 [](const Installation& i) {
                     // With wholeFlash off, the ROM loader is expected to get no erase command of
                     // either form.
                     const auto d = i.device.downloads();
                     EXPECT_TRUE(std::none_of(d.begin(), d.end(), isSectorErase));
                     EXPECT_TRUE(std::none_of(d.begin(), d.end(), isMassErase));
                     ASSERT_GE(d.size(), 2u);
                     // Index 0 is the set address command, so index 1 is the first data block; the
                     // ROM loader gets 1024 bytes where the own bootloader gets 2048.
                     EXPECT_EQ(d[1].data.size(), 1024u);
                     // With no erase to do, progress goes straight from waiting to the 20 percent
                     // at which writing starts.
                     EXPECT_EQ(i.reports[1].percent, 20.0f);
                     EXPECT_NE(std::find(i.host.logLines.begin(), i.host.logLines.end(),
                                         "FirmwareInstaller: DFU device 0x00000483:0x0000DF11 (ROM loader)"),
                               i.host.logLines.end());
                 }},
        Scenario{"romLoaderBootloaderWithMassErase", rom(0x00), 5000, flashStart, true, nullptr, "",
                 [](const Installation& i) {
                     const auto d = i.device.downloads();
                     ASSERT_FALSE(d.empty());
                     // The mass erase must come before set address at index 1 and the first data
                     // block at index 2, or it would wipe what was just written.
                     EXPECT_TRUE(isMassErase(d[0]));
                     EXPECT_EQ(i.reports[1].stage, "Erasing the whole flash");
                     // A mass erase has no steps to count, so progress shows a fixed 2 while it
                     // runs and jumps to 20 once it is done.
                     EXPECT_EQ(i.reports[1].percent, 2.0f);
                     EXPECT_EQ(i.reports[2].stage, "Flash erased");
                     EXPECT_EQ(i.reports[2].percent, 20.0f);
                     EXPECT_EQ(d[2].data.size(), 1024u);
                 }},
        Scenario{"appearsOnTenthOpen", own([](auto& o) { o.opensBeforeAppearing = 9; }), 5000, appStart, false,
                 nullptr, "",
                 [](const Installation& i) {
                     // Nine failed opens and the one that succeeds.
                     EXPECT_EQ(i.device.count(Kind::open), 10u);
                     // Index 9 is the tenth open. Nine pauses of at least 500 ms come before it,
                     // so it cannot happen before 4500 ms.
                     EXPECT_GE(i.device.requests[9].atMs, 9 * 500.0);
                 }},
        Scenario{"largestBlock1024RetriesSmaller", own([](auto& o) { o.largestBlock = 1024; }), 5000, appStart,
                 false, nullptr, "",
                 [](const Installation& i) {
                     // One set address for the attempt with 2048 byte blocks and one for the
                     // repeat with 1024.
                     EXPECT_EQ(setAddressCount(i), 2u);
                     const auto it = std::find_if(i.reports.begin(), i.reports.end(), [](const FirmwareProgress& p) {
                         return p.stage == "Writing the new firmware again with 1024 byte blocks";
                     });
                     ASSERT_NE(it, i.reports.end());
                     // The repeat starts the image from its beginning, so progress falls back to
                     // the start of the writing phase.
                     EXPECT_EQ(it->percent, 20.0f);
                     const auto d = i.device.downloads();
                     // Searching from the back finds the set address of the last attempt, which
                     // here is the second.
                     const auto second = std::find_if(d.rbegin(), d.rend(), isSetAddress);
                     // base() of a reverse iterator points one element further on in forward
                     // order, so this is the request right after set address.
                     const Request& firstBlock = *(second.base());
                     EXPECT_EQ(firstBlock.value, 2);
                     EXPECT_EQ(firstBlock.data.size(), 1024u);
                 }},
        Scenario{"leaveAndItsStatusFail", own([](auto& o) { o.disappearAfterLeave = false; }), 5000, appStart, false,
                 [](DfuseFake& d) {
                     // The flag lives in the lambda and stays set once leave is seen. From then on
                     // everything but close is refused, and the installation must still count as a
                     // success, since a restarting device may stop answering.
                     d.refuse = [left = false](const Request& r) mutable {
                         // Request 1 is the DFU download; testing it keeps a CLRSTATUS, which has
                         // the same shape as a leave, from setting the flag early.
                         left = left || (r.kind == Kind::out && r.request == 1 && isLeave(r));
                         return left && r.kind != Kind::close ? ioError : std::string();
                     };
                 },
                 "",
                 [](Installation& i) {
                     ASSERT_GE(i.device.requests.size(), 3u);
                     const auto& r = i.device.requests;
                     // After the refused leave the installer still asks for the status, DFU
                     // request 3, and then closes the device.
                     EXPECT_EQ(r[r.size() - 2].kind, Kind::in);
                     EXPECT_EQ(r[r.size() - 2].request, 3);
                     EXPECT_EQ(r.back().kind, Kind::close);
                 }},

        Scenario{"neverAppears", own([](auto& o) { o.opensBeforeAppearing = -1; }), 5000, appStart, false, nullptr,
                 "ORVEL 6 did not appear in update mode (no ORVEL 6 in update mode on USB)",
                 [](const Installation& i) {
                     // One first try and 40 repeats; as no open succeeds, there is nothing to
                     // transfer or close.
                     EXPECT_EQ(i.device.count(Kind::open), 41u);
                     EXPECT_EQ(i.device.count(Kind::close), 0u);
                     EXPECT_EQ(i.device.requests.size(), 41u);
                 }},
        Scenario{"wholeFlashOnOwnBootloader", own(), 5000, flashStart, true, nullptr, legatoText,
                 [](const Installation& i) {
                     // The refusal comes from identifying the device alone: it is opened and
                     // closed again with no transfer, so its flash stays untouched.
                     EXPECT_EQ(i.device.count(Kind::in) + i.device.count(Kind::out), 0u);
                     EXPECT_EQ(i.device.count(Kind::close), 1u);
                 }},
        Scenario{"settleFails", own(), 5000, appStart, false,
                 [](DfuseFake& d) {
                     // Refusing only in requests makes the status reads fail, and the check below
                     // pins eight of them before the installer gives up.
                     d.refuse = [](const Request& r) { return r.kind == Kind::in ? ioError : std::string(); };
                 },
                 "the bootloader does not answer (GETSTATUS failed: Input/Output Error)",
                 [](const Installation& i) { EXPECT_EQ(i.device.count(Kind::in), 8u); }},
        Scenario{"massEraseRefused", rom(), 5000, flashStart, true, refuseWhen(isMassErase),
                 "mass erase refused: Input/Output Error", nullptr},
        Scenario{"massEraseTimesOut", rom(), 5000, flashStart, true, hangWhen(isMassErase), "mass erase timed out",
                 [](Installation& i) { EXPECT_GE(i.host.nowMs(), 240000.0); }},
        Scenario{"massEraseFails", rom(), 5000, flashStart, true, finishWhen(isMassErase, 4),
                 "mass erase failed: the bootloader reports errERASE (error state)", nullptr},
        Scenario{"sectorEraseRefused", own(), 5000, appStart, false,
                 refuseWhen([](const Request& r) { return isSector(r, 0x08060000); }),
                 "erase command refused at 0x08060000: Input/Output Error", nullptr},
        Scenario{"sectorEraseTimesOut", own(), 5000, appStart, false,
                 hangWhen([](const Request& r) { return isSector(r, 0x08020000); }), "erase timed out at 0x08020000",
                 nullptr},
        Scenario{"sectorEraseFails", own(), 5000, appStart, false,
                 finishWhen([](const Request& r) { return isSector(r, 0x08040000); }, 4),
                 "erase failed at 0x08040000: the bootloader reports errERASE (error state)", nullptr},
        Scenario{"setAddressRefused", own(), 5000, appStart, false, refuseWhen(isSetAddress),
                 "set address refused: Input/Output Error",
                 [](const Installation& i) { EXPECT_EQ(setAddressCount(i), 1u); }},
        Scenario{"setAddressTimesOut", own(), 5000, appStart, false, hangWhen(isSetAddress), "set address timed out",
                 [](const Installation& i) { EXPECT_EQ(setAddressCount(i), 1u); }},
        Scenario{"setAddressFails", own(), 5000, appStart, false, finishWhen(isSetAddress, 8),
                 "set address failed: the bootloader reports errADDRESS (error state)",
                 [](const Installation& i) { EXPECT_EQ(setAddressCount(i), 1u); }},
        Scenario{"blockRefused", own(), 5000, appStart, false,
                 refuseWhen([](const Request& r) { return r.value == 3; }),
                 "write refused at block 2 of 3: Input/Output Error",
                 [](const Installation& i) { EXPECT_EQ(setAddressCount(i), 1u); }},
        Scenario{"blockShort", own(), 5000, appStart, false,
                 [](DfuseFake& d) {
                     // There is no test of the kind here, so this matches on the block number
                     // alone; value 2 is the first data block.
                     d.refuse = [](const Request& r) { return r.value == 2 ? "short transfer" : ""; };
                 },
                 "write refused at block 1 of 3: short transfer", nullptr},
        Scenario{"blockTimesOut", own(), 5000, appStart, false, hangWhen([](const Request& r) { return r.value == 2; }),
                 "write timed out at block 1", [](const Installation& i) { EXPECT_EQ(setAddressCount(i), 1u); }},
        Scenario{"errWriteIsNotRetried", own(), 5000, appStart, false,
                 finishWhen([](const Request& r) { return r.value == 3; }, 3),
                 "write failed at block 2 of 3: the bootloader reports errWRITE (error state)",
                 [](const Installation& i) { EXPECT_EQ(setAddressCount(i), 1u); }},
        Scenario{"everyBlockSizeFailsRetryably", own(), 5000, appStart, false,
                 finishWhen([](const Request& r) { return r.value == 2; }, 14),
                 "write failed at block 1 of 10: the bootloader reports errUNKNOWN (error state)",
                 [](const Installation& i) {
                     // One attempt each with 2048, 1024 and 512 byte blocks. The error names the
                     // last one, as 5000 / 512 rounds up to 10 blocks.
                     EXPECT_EQ(setAddressCount(i), 3u);
                     // Consecutive reports share a stage text, so repeats are collapsed to leave
                     // the sequence of stages.
                     std::vector<std::string> stages;
                     for (const FirmwareProgress& p : i.reports)
                         if (stages.empty() || stages.back() != p.stage)
                             stages.push_back(p.stage);
                     EXPECT_NE(std::find(stages.begin(), stages.end(),
                                         "Writing the new firmware again with 512 byte blocks"),
                               stages.end());
                 }},
        Scenario{"emptyImageRefused", own(), 0, appStart, false, nullptr, "the image is empty",
                 [](const Installation& i) { EXPECT_TRUE(i.device.requests.empty()); }},
        Scenario{"imagePastFlashEndRefused", own(), 0x1E0001, appStart, false, nullptr,
                 "the image runs past the end of flash",
                 [](const Installation& i) { EXPECT_TRUE(i.device.requests.empty()); }},
        Scenario{"bootloaderPastFlashEndRefused", rom(), 0x200001, flashStart, true, nullptr,
                 "the image runs past the end of flash",
                 [](const Installation& i) { EXPECT_TRUE(i.device.requests.empty()); }}),
    [](const testing::TestParamInfo<Scenario>& p) { return p.param.name; });

// A second install() must not disturb the first, neither by a report or request at once nor by
// replacing its image. The second call differs in size, start and mode, so any mixing would show.
TEST(Install, IgnoredWhileRunning)
{
    Installation i;
    i.installer->install(Installation::pattern(5000), appStart, false);
    // Moves the first run past its start, so that the second call meets a procedure already under
    // way.
    i.host.advance(100);
    const size_t reports = i.reports.size();
    const size_t requests = i.device.requests.size();
    i.installer->install(Installation::pattern(600), flashStart, true);
    EXPECT_EQ(i.reports.size(), reports);
    EXPECT_EQ(i.device.requests.size(), requests);
    ASSERT_TRUE(i.runToEnd());
    EXPECT_TRUE(i.reports.back().done);
    // Proves that the first image was kept for the whole run.
    EXPECT_EQ(i.device.flashAt(appStart, 5000), Installation::pattern(5000));
}

TEST(Install, StartsOverAfterAFailure)
{
    DfuseFake::Options o;
    // A run gives up after 41 opens, as neverAppears shows, so this uses up the first run exactly
    // and the second run finds the device on its first open.
    o.opensBeforeAppearing = 41;
    Installation i(o);
    i.installer->install(Installation::pattern(5000), appStart, false);
    ASSERT_TRUE(i.runToEnd());
    ASSERT_TRUE(i.reports.back().failed);

    // Drops the failed run's reports so that index 0 below belongs to the new run, whose record
    // must carry nothing over from the failure.
    i.reports.clear();
    i.installer->install(Installation::pattern(5000), appStart, false);
    ASSERT_EQ(i.reports.size(), 1u) << "the first report comes before install returns";
    EXPECT_TRUE(i.reports[0].running);
    EXPECT_FALSE(i.reports[0].failed);
    EXPECT_EQ(i.reports[0].error, "");
    EXPECT_EQ(i.reports[0].stage, "Waiting for ORVEL 6 in update mode");
    EXPECT_EQ(i.reports[0].percent, 0.0f);
    ASSERT_TRUE(i.runToEnd());
    EXPECT_TRUE(i.reports.back().done);
}

// Calls install() from inside the installer's own failure report. The old run is over by then, so
// the new one has to be accepted, and the installer must be able to destroy it later.
TEST(Install, StartedAgainFromTheFailureReportIsStillOwned)
{
    FakeHost host;
    DfuseFake device(host);
    std::unique_ptr<FirmwareInstaller> installer;
    int failures = 0;
    // Captured by reference because the pointer is still null here and is assigned only when
    // make_unique returns.
    installer = std::make_unique<FirmwareInstaller>(device, host, [&](const FirmwareProgress& p) {
        // The counter moves only on failed reports, so the first failure starts one more run and a
        // later one would not start another.
        if (p.failed && failures++ == 0)
            installer->install(Installation::pattern(5000), appStart, false);
    });
    // The bootloader refusal on the own update mode fails inside the procedure.
    installer->install(Installation::pattern(5000), flashStart, true);
    ASSERT_TRUE(host.advanceUntil([&] { return failures == 1; }, 1000));
    // One open from the refused run and one from the run begun in the callback.
    ASSERT_EQ(device.count(Kind::open), 2u);
    // Abandoned while its first open is outstanding: the leak check of the sanitizer build
    // finds the frame if the installer lost track of it.
    installer.reset();
    host.advance(1000);
    // Open and close of the first run plus the open of the second; a higher count would mean that
    // the destroyed run had gone on.
    EXPECT_EQ(device.requests.size(), 3u);
}

// With no callback the log is the only place where a failure can show.
TEST(Install, WithoutProgressCallbackStillRunsAndLogsFailures)
{
    FakeHost host;
    DfuseFake::Options o;
    o.opensBeforeAppearing = -1;
    DfuseFake device(host, o);
    FirmwareInstaller installer(device, host, nullptr);
    installer.install(Installation::pattern(5000), appStart, false);
    // The 41 opens have 40 pauses of 500 ms between them, about 20000 ms, so this leaves room for
    // the run to end.
    host.advance(30000);
    EXPECT_EQ(device.count(Kind::open), 41u);
    ASSERT_FALSE(host.logLines.empty());
    EXPECT_EQ(host.logLines.back(),
              "FirmwareInstaller: ORVEL 6 did not appear in update mode (no ORVEL 6 in update mode on USB)");
}

// Where the procedure is suspended when its installer goes away.
struct Abandon {
    const char* name;
    DfuseFake::Options options;
    // Polled while time advances. It has to describe one wait exactly, or the installer is
    // destroyed at a different point than the name says.
    std::function<bool(const Installation&)> reached;
};

void PrintTo(const Abandon& a, std::ostream* os) { *os << a.name; }

class Destruction : public testing::TestWithParam<Abandon> {};

TEST_P(Destruction, WhileSuspendedLeavesNothingBehind)
{
    const Abandon& a = GetParam();
    Installation i(a.options);
    i.installer->install(Installation::pattern(5000), appStart, false);
    // If the wait is never reached the test stops here rather than pass without having tested it.
    ASSERT_TRUE(i.host.advanceUntil([&] { return a.reached(i); }, 100000));
    i.installer.reset();
    // The counts are taken after the reset, so they include whatever the destructor itself did,
    // and from here on they must not grow.
    const size_t reports = i.reports.size();
    const size_t requests = i.device.requests.size();
    const size_t logLines = i.host.logLines.size();
    const size_t timers = i.host.pendingTimers();
    // The outstanding completion, if any, comes now; it may start nothing new.
    i.host.advance(FakeHost::tickMs);
    // Fewer timers are fine, since a pending one may fire in this tick; more would mean that the
    // late completion had resumed the procedure.
    EXPECT_LE(i.host.pendingTimers(), timers);
    i.host.advance(60000);
    EXPECT_EQ(i.reports.size(), reports);
    EXPECT_EQ(i.device.requests.size(), requests);
    EXPECT_EQ(i.host.logLines.size(), logLines);
    // A minute later the timers left behind by the destruction must be gone too.
    EXPECT_EQ(i.host.pendingTimers(), 0u);
}

// Makes the first opens fail, so that there is a pause between opens in which to destroy the
// installer.
DfuseFake::Options lateDevice()
{
    DfuseFake::Options o;
    o.opensBeforeAppearing = 3;
    return o;
}

// Starts in DFU state 10, dfuERROR, with status 14, errUNKNOWN. The installer then has to send an
// out request before any download, which creates the pause that onSettlePause waits for.
DfuseFake::Options inError()
{
    DfuseFake::Options o;
    o.startState = 10;
    o.startStatus = 14;
    return o;
}

// The rows follow the order of the procedure: open, settle, wait for a command to finish, then
// write a block. Where the request counts fit both a transfer and the pause after it, the pending
// timer identifies the pause.
INSTANTIATE_TEST_SUITE_P(
    Waits, Destruction,
    testing::Values(
        // Right after install: the first open is outstanding.
        Abandon{"onOpen", {}, [](const Installation&) { return true; }},
        Abandon{"onPauseBetweenOpens", lateDevice(),
                [](const Installation& i) { return i.device.count(Kind::open) == 1 && i.host.pendingTimers() == 1; }},
        Abandon{"onSettleTransfer", {},
                [](const Installation& i) { return i.device.count(Kind::in) == 1; }},
        Abandon{"onSettlePause", inError(),
                [](const Installation& i) { return i.device.count(Kind::out) == 1 && i.host.pendingTimers() == 1; }},
        Abandon{"onReadyTransfer", {},
                [](const Installation& i) {
                    // The single download is the first sector erase, and an in request as the
                    // latest one means that its status read is still outstanding.
                    return i.device.downloads().size() == 1 && i.device.requests.back().kind == Kind::in;
                }},
        Abandon{"onReadyPause", {},
                [](const Installation& i) { return i.device.downloads().size() == 1 && i.host.pendingTimers() == 1; }},
        Abandon{"onBlockTransfer", {},
                [](const Installation& i) {
                    // Copied once per poll; the emptiness test must come first because back() on
                    // an empty list is undefined.
                    const auto d = i.device.downloads();
                    // Value 3 is the second of three data blocks. With an out request as the
                    // latest one, its status has not been asked for yet, so the block itself is in
                    // flight.
                    return !d.empty() && d.back().value == 3 && i.device.requests.back().kind == Kind::out;
                }}),
    [](const testing::TestParamInfo<Abandon>& p) { return p.param.name; });

}  // namespace
}  // namespace orvel6

/*
 * Checks how a USB device is chosen, opened, used and closed, mostly against a fake libusb that
 * logs calls as text and counts live lists, handles and contexts. Requests finish on a worker, and
 * their callbacks run when the fake host is ticked; Fixture hides this by ticking until a result
 * is in. A table of device lists covers selection, and a gate that holds transfers open makes job
 * order and destruction observable. The last test runs on the real library.
 */
#include "support/fake_host.h"
#include "support/fake_libusb.h"
#include "support/wait_until.h"
#include "transport/dfu_status.h"
#include "transport/libusb_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace orvel6 {
namespace {

using namespace std::chrono_literals;
// A bound for failures only: the waits end as soon as their condition holds, so a passing run does
// not spend this time.
constexpr auto generous = 10s;

using Opened = OpenResult;
using Moved = InResult;

// Ticks the host, as the main loop does, until the callback has delivered a result.
template <class T>
T delivered(FakeHost& host, std::optional<T>& result)
{
    // An expectation rather than an assertion, because a function that returns a value cannot use
    // ASSERT. After a timeout the caller gets a default T, whose ok is false for the two result
    // types.
    EXPECT_TRUE(stepUntil([&] { return result.has_value(); }, [&] { host.tick(); }, generous));
    return result.value_or(T{});
}

struct Fixture {
    // Makes the asynchronous call look synchronous: the callback writes into a local, and
    // delivered ticks the host until it is filled. The methods below work the same way.
    Opened open()
    {
        std::optional<Opened> result;
        device->open([&](bool ok, const UsbDeviceInfo& info, const std::string& error) {
            result = Opened{ok, info, error};
        });
        return delivered(main, result);
    }
    Moved out(uint8_t request, uint16_t value, std::vector<uint8_t> data)
    {
        std::optional<Moved> result;
        device->controlOut(request, value, data,
                           [&](bool ok, const std::string& error) { result = Moved{ok, {}, error}; });
        return delivered(main, result);
    }
    Moved in(uint8_t request, uint16_t value, int length)
    {
        std::optional<Moved> result;
        device->controlIn(request, value, length, [&](bool ok, const std::vector<uint8_t>& data, const std::string& e) {
            result = Moved{ok, data, e};
        });
        return delivered(main, result);
    }
    Moved close()
    {
        std::optional<Moved> result;
        device->close([&](bool ok, const std::string& error) { result = Moved{ok, {}, error}; });
        return delivered(main, result);
    }
    // Looks for an exact match of the whole logged line, arguments included, anywhere in the log;
    // order has to be checked on calls() itself.
    bool called(const std::string& call) const
    {
        const auto c = libusb.calls();
        return std::find(c.begin(), c.end(), call) != c.end();
    }

    // Declared before the device and so destroyed after it: the device's destructor still calls
    // into the fake library to release, close and exit.
    FakeLibusb libusb;
    FakeHost main;
    std::unique_ptr<LibusbDevice> device = std::make_unique<LibusbDevice>(main.poster(), libusb);
};

// Compared as whole strings, so any change to the wording in the device class must be repeated
// here.
const std::string noDevice = "no ORVEL 6 in update mode on USB";
const std::string several = "more than one device in update mode on USB: unplug all but ORVEL 6 and try again";
const std::string permission =
    " (no permission: on Windows bind the WinUSB driver, on Linux add a udev rule)";

struct SelectCase {
    const char* name;
    std::vector<FakeLibusb::Device> devices;
    std::string error;  // empty: opened
    // Zero in the cases that expect an error, since a failed open must report an empty device
    // info.
    int productId;
    bool romLoader;
    std::string claim;  // the claim call expected, when opened
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of a raw
// byte dump.
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

// Takes the device by value, so each case alters its own copy and can be written as one expression
// inside the table.
FakeLibusb::Device with(FakeLibusb::Device d, std::function<void(FakeLibusb::Device&)> change)
{
    change(d);
    return d;
}

class Selection : public testing::TestWithParam<SelectCase> {};

TEST_P(Selection, OpensTheOneQualifyingDevice)
{
    const SelectCase& c = GetParam();
    Fixture f;
    f.libusb.devices = c.devices;
    const Opened r = f.open();
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.ok, c.error.empty());
    // Checked for success and failure alike: device lists and configuration descriptors are needed
    // only while choosing, so none may outlive the open.
    EXPECT_EQ(f.libusb.liveLists(), 0);
    EXPECT_EQ(f.libusb.liveConfigs(), 0);
    if (c.error.empty()) {
        EXPECT_EQ(r.info.vendorId, 0x0483);
        EXPECT_EQ(r.info.productId, c.productId);
        EXPECT_EQ(r.info.romLoader, c.romLoader);
        EXPECT_TRUE(f.called(c.claim));
        EXPECT_EQ(f.libusb.liveHandles(), 1);
    } else {
        // A refused open must not leak details of a device it looked at, so the info has to be at
        // its defaults.
        EXPECT_EQ(r.info.vendorId, 0);
        EXPECT_EQ(r.info.productId, 0);
        EXPECT_EQ(r.info.serial, "");
        EXPECT_FALSE(r.info.romLoader);
        EXPECT_EQ(f.libusb.liveHandles(), 0);
    }
    // Destroying the device must give back the handle of a successful open and, in every case, the
    // library context.
    f.device.reset();
    EXPECT_EQ(f.libusb.liveHandles(), 0);
    EXPECT_EQ(f.libusb.liveContexts(), 0);
}

using D = FakeLibusb;

// Each row changes one thing about a device that would qualify, or combines devices. Vendor 0x0483
// is required: product 0xDF11 under vendor 0x1209 is not accepted. With another product id a DFU
// interface is needed, and its number is the one claimed, as in "claim 2". A device with an
// unreadable descriptor is passed over, while a missing active configuration does not rule one
// out. Only the access error gets the permission hint.
INSTANTIATE_TEST_SUITE_P(
    Devices, Selection,
    testing::Values(
        SelectCase{"romLoader", {D::romLoader()}, "", 0xDF11, true, "claim 0"},
        SelectCase{"ownBootloader", {D::withDfuInterface(0x0483, 0x5740, 2)}, "", 0x5740, false, "claim 2"},
        SelectCase{"otherVendorSkipped", {D::withDfuInterface(0x1209, 0x5740, 0), D::romLoader()}, "", 0xDF11, true,
                   "claim 0"},
        SelectCase{"otherVendorOnly", {D::withDfuInterface(0x1209, 0xDF11, 0)}, noDevice, 0, false, ""},
        SelectCase{"noDfuInterface", {with(D::romLoader(), [](auto& d) { d.productId = 0x5740; })}, noDevice, 0, false,
                   ""},
        SelectCase{"wrongSubclass",
                   {with(D::romLoader(),
                         [](auto& d) {
                             // Without the 0xDF11 product id, the device can qualify only through
                             // its interface.
                             d.productId = 0x5740;
                             // Right class, wrong subclass: DFU is subclass 1 of class 0xFE, so
                             // matching on the class alone would wrongly accept this device.
                             d.interfaces = {{{0, 0xFE, 0x02}}};
                         })},
                   noDevice, 0, false, ""},
        SelectCase{"noDevices", {}, noDevice, 0, false, ""},
        SelectCase{"unreadableDescriptorSkipped",
                   {with(D::romLoader(), [](auto& d) { d.descriptorFails = true; }), D::romLoader()}, "", 0xDF11, true,
                   "claim 0"},
        SelectCase{"noActiveConfiguration",
                   {with(D::withDfuInterface(0x0483, 0x5740, 1), [](auto& d) { d.activeConfigFails = true; })}, "",
                   0x5740, false, "claim 1"},
        SelectCase{"twoRomLoaders", {D::romLoader(), D::romLoader()}, several, 0, false, ""},
        SelectCase{"romLoaderAndBootloader", {D::withDfuInterface(0x0483, 0x5740, 0), D::romLoader()}, several, 0,
                   false, ""},
        SelectCase{"noPermission", {with(D::romLoader(), [](auto& d) { d.openError = LIBUSB_ERROR_ACCESS; })},
                   "the device could not be opened: Access denied (insufficient permissions)" + permission, 0, false,
                   ""},
        SelectCase{"openFails", {with(D::romLoader(), [](auto& d) { d.openError = LIBUSB_ERROR_IO; })},
                   "the device could not be opened: Input/Output Error", 0, false, ""},
        SelectCase{"interfaceBusy", {with(D::romLoader(), [](auto& d) { d.claimError = LIBUSB_ERROR_BUSY; })},
                   "the DFU interface is busy: Resource busy", 0, false, ""}),
    [](const testing::TestParamInfo<SelectCase>& p) { return p.param.name; });

TEST(LibusbOpen, TwoQualifyingDevicesOpenNone)
{
    Fixture f;
    f.libusb.devices = {D::romLoader(), D::romLoader()};
    EXPECT_EQ(f.open().error, several);
    // The handle count in the table would also be zero after an open followed by a close; the log
    // shows that neither device was touched at all.
    EXPECT_FALSE(f.called("open 0"));
    EXPECT_FALSE(f.called("open 1"));
}

TEST(LibusbOpen, FailedStartIsTriedAgainAtTheNextOpen)
{
    Fixture f;
    f.libusb.devices = {D::romLoader()};
    f.libusb.initError = LIBUSB_ERROR_OTHER;
    EXPECT_EQ(f.open().error, "libusb could not start");
    // The same device object must recover: a failed init is not remembered, so the next open calls
    // it again, which makes two in the log.
    f.libusb.initError = 0;
    EXPECT_TRUE(f.open().ok);
    const auto c = f.libusb.calls();
    EXPECT_EQ(std::count(c.begin(), c.end(), "init"), 2);
}

TEST(LibusbOpen, SerialConfigurationAndAlternateSetting)
{
    Fixture f;
    // Two deviations at once: a serial of 200 characters, which comes back cut to the 127 asked
    // for in the string call, and configuration 2, which has to be switched to 1.
    f.libusb.devices = {with(D::romLoader(std::string(200, 'S')), [](auto& d) { d.configuration = 2; })};
    const Opened r = f.open();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.serial, std::string(127, 'S'));
    EXPECT_TRUE(f.called("auto detach 1"));
    EXPECT_TRUE(f.called("set configuration 1"));
    EXPECT_TRUE(f.called("alt 0 0"));
    EXPECT_TRUE(f.called("string 3 127"));
}

TEST(LibusbOpen, NoSerialAndConfigurationOneLeftAlone)
{
    Fixture f;
    f.libusb.devices = {D::romLoader("")};
    const Opened r = f.open();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.serial, "");
    // Setting a configuration again can reset a device's state, so one already in configuration 1
    // is left as it is. An empty serial likewise causes no string request.
    EXPECT_FALSE(f.called("set configuration 1"));
    EXPECT_FALSE(f.called("string 0 127"));
}

TEST(LibusbOpen, SecondOpenClosesTheFirstDevice)
{
    Fixture f;
    f.libusb.devices = {D::romLoader()};
    ASSERT_TRUE(f.open().ok);
    ASSERT_TRUE(f.open().ok);
    const auto c = f.libusb.calls();
    // Each open lists the devices once, so the second "list" marks the start of the second open.
    // The first device must be released, then closed, before that point; a missing call would be
    // found at the end of the log and fail the comparison.
    const auto secondList = std::find(std::find(c.begin(), c.end(), "list") + 1, c.end(), "list");
    ASSERT_NE(secondList, c.end());
    const auto release = std::find(c.begin(), c.end(), "release 0");
    const auto close = std::find(c.begin(), c.end(), "close 0");
    EXPECT_LT(release, close);
    EXPECT_LT(close, secondList);
    EXPECT_EQ(f.libusb.liveHandles(), 1);
}

TEST(LibusbTransfers, ResultsAsTheLibraryGivesThem)
{
    Fixture f;
    f.libusb.devices = {D::withDfuInterface(0x0483, 0x5740, 2)};
    ASSERT_TRUE(f.open().ok);
    int answer = 0;
    // Returns what libusb_control_transfer would: a byte count or a negative error. For reads
    // (type 0xA1) it also fills in 0x10, 0x11 and so on. The answer is changed only between
    // requests, each of which has finished when its helper returns.
    f.libusb.transfer = [&](uint8_t type, uint8_t, uint16_t, uint16_t, unsigned char* data, uint16_t length) {
        if (type == 0xA1 && answer > 0)
            for (int i = 0; i < std::min<int>(answer, length); ++i)
                data[i] = static_cast<unsigned char>(0x10 + i);
        return answer;
    };

    answer = 3;
    EXPECT_TRUE(f.out(1, 7, {1, 2, 3}).ok);
    // The logged values are request type, request, value, index, length and timeout in
    // milliseconds. The index is 2 because that is the interface claimed at open.
    EXPECT_TRUE(f.called("transfer 0x21 1 7 2 3 5000"));
    // A write must move exactly its length: with 3 bytes to send, both 2 and 4 count as a short
    // transfer. A negative answer is reported with the library's own text instead.
    answer = 2;
    EXPECT_EQ(f.out(1, 7, {1, 2, 3}).error, "short transfer");
    answer = 4;
    EXPECT_EQ(f.out(1, 7, {1, 2, 3}).error, "short transfer");
    answer = LIBUSB_ERROR_PIPE;
    const Moved refused = f.out(1, 7, {1});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "Pipe error");
    answer = 0;
    EXPECT_TRUE(f.out(1, 0, {}).ok);

    // A short read is a success, unlike a short write: 6 bytes are asked for, 2 arrive, and the
    // data is cut to those 2.
    answer = 2;
    const Moved partial = f.in(3, 0, 6);
    EXPECT_TRUE(partial.ok);
    EXPECT_EQ(partial.data, (std::vector<uint8_t>{0x10, 0x11}));
    EXPECT_EQ(partial.error, "");
    EXPECT_TRUE(f.called("transfer 0xA1 3 0 2 6 5000"));
    answer = LIBUSB_ERROR_TIMEOUT;
    const Moved timedOut = f.in(3, 0, 6);
    EXPECT_FALSE(timedOut.ok);
    // After a failed read the buffer keeps its requested size, all zeros, so callers must look at
    // ok and not at whether data is empty.
    EXPECT_EQ(timedOut.data, std::vector<uint8_t>(6, 0));
    EXPECT_EQ(timedOut.error, "Operation timed out");
    answer = 0;
    EXPECT_TRUE(f.in(3, 0, 65535).ok);
    EXPECT_TRUE(f.called("transfer 0xA1 3 0 2 65535 5000"));
}

TEST(LibusbTransfers, LengthOutsideSixteenBitsIsRefusedUnsent)
{
    Fixture f;
    f.libusb.devices = {D::romLoader()};
    ASSERT_TRUE(f.open().ok);
    // One below the range, one above it, and a value whose low 16 bits are zero. Refusal happens
    // before a buffer is made, hence the empty data.
    for (int length : {-1, 65536, 1 << 20}) {
        const Moved r = f.in(3, 0, length);
        EXPECT_FALSE(r.ok) << length;
        EXPECT_TRUE(r.data.empty());
        EXPECT_EQ(r.error, "invalid transfer length");
    }
    // Cut to 16 bits, 65,536 bytes would go out as a zero-length request.
    EXPECT_EQ(f.out(1, 0, std::vector<uint8_t>(65536, 1)).error, "invalid transfer length");
    // This copy of the log is taken before the valid transfer below, which would otherwise break
    // the check that nothing was sent. The write of 65,535 bytes then shows that the limit itself
    // is allowed.
    const auto c = f.libusb.calls();
    EXPECT_TRUE(std::none_of(c.begin(), c.end(), [](const std::string& s) { return s.rfind("transfer", 0) == 0; }));
    EXPECT_TRUE(f.out(1, 0, std::vector<uint8_t>(65535, 1)).ok);
    EXPECT_TRUE(f.called("transfer 0x21 1 0 0 65535 5000"));
}

TEST(LibusbTransfers, WithoutAnOpenDevice)
{
    Fixture f;
    f.libusb.devices = {D::romLoader()};
    EXPECT_EQ(f.out(1, 0, {1}).error, "no device open");
    const Moved in = f.in(3, 0, 6);
    EXPECT_FALSE(in.ok);
    EXPECT_TRUE(in.data.empty());
    EXPECT_EQ(in.error, "no device open");
    // Closing with nothing open succeeds, so callers need not track whether an open went through.
    const Moved closed = f.close();
    EXPECT_TRUE(closed.ok);
    EXPECT_EQ(closed.error, "");

    ASSERT_TRUE(f.open().ok);
    EXPECT_TRUE(f.close().ok);
    EXPECT_TRUE(f.called("release 0"));
    EXPECT_EQ(f.libusb.liveHandles(), 0);
    // After a close, requests get the same answer as before the first open, and no stale handle is
    // used.
    EXPECT_EQ(f.out(1, 0, {1}).error, "no device open");
}

TEST(LibusbLifetime, DestructorClosesTheDeviceAndEndsTheContext)
{
    Fixture f;
    f.libusb.devices = {D::romLoader()};
    ASSERT_TRUE(f.open().ok);
    f.device.reset();
    const auto c = f.libusb.calls();
    ASSERT_GE(c.size(), 3u);
    // The order matters: the interface is released through the handle, and the handle must be
    // closed before its context ends. No tick is needed, as the destructor has done all this by
    // the time it returns.
    EXPECT_EQ(c[c.size() - 3], "release 0");
    EXPECT_EQ(c[c.size() - 2], "close 0");
    EXPECT_EQ(c.back(), "exit");
}

// A control transfer that waits until the test lets it finish.
struct Gate {
    // The worker runs this. It logs its start, sleeps until a permit is there, uses up one and
    // logs its end. Waiting gives up the mutex, so the test can read events while a transfer is
    // held. Returning the full length makes the transfer a success.
    FakeLibusb::Transfer transfer()
    {
        return [this](uint8_t, uint8_t request, uint16_t, uint16_t, unsigned char*, uint16_t length) {
            std::unique_lock<std::mutex> lock(mutex);
            events.push_back("begin " + std::to_string(request));
            cv.notify_all();
            cv.wait(lock, [this] { return opened > 0; });
            --opened;
            events.push_back("end " + std::to_string(request));
            return static_cast<int>(length);
        };
    }
    // Counts every start logged so far, finished or not, so it stays true once n transfers have
    // begun.
    bool waitBegun(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, generous, [&] {
            return static_cast<size_t>(std::count_if(events.begin(), events.end(), [](const std::string& e) {
                       return e.rfind("begin", 0) == 0;
                   })) >= n;
        });
    }
    void let(int n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Permits add up, so one given before its transfer arrives is not lost: let(2) also covers
        // a transfer that starts later.
        opened += n;
        cv.notify_all();
    }
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> events;
    int opened = 0;
};

// An open device whose control transfers wait at the gate.
class LibusbJobs : public testing::Test {
protected:
    void SetUp() override
    {
        f.libusb.devices = {D::romLoader()};
        ASSERT_TRUE(f.open().ok);
        // Installed only after the open has been delivered, so the device is ready and the gate
        // sees just the test's own requests.
        f.libusb.transfer = gate.transfer();
    }
    // A test that stopped early must not leave the worker waiting at the gate.
    void TearDown() override { gate.let(100); }

    // Declared before the fixture so that it outlives the device, whose worker may still be inside
    // the gate's function while the device is being destroyed.
    Gate gate;
    Fixture f;
};

TEST_F(LibusbJobs, RunOneAtATimeAndReportInCallOrder)
{
    std::vector<int> order;
    f.device->controlOut(1, 0, {1}, [&](bool ok, const std::string&) { order.push_back(ok ? 1 : -1); });
    f.device->controlOut(4, 0, {2}, [&](bool ok, const std::string&) { order.push_back(ok ? 2 : -2); });
    // Once the first transfer is held at the gate, a tick must bring no callback. A tick before
    // this point would prove little, as the worker might not have started.
    ASSERT_TRUE(gate.waitBegun(1));
    f.main.tick();
    EXPECT_TRUE(order.empty()) << "no callback before its transfer has finished";
    gate.let(2);
    ASSERT_TRUE(stepUntil([&] { return order.size() == 2; }, [&] { f.main.tick(); }, generous));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // "begin 4" after "end 1" shows that the second transfer waited for the first; the order of
    // callbacks alone would not prove that.
    EXPECT_EQ(gate.seen(), (std::vector<std::string>{"begin 1", "end 1", "begin 4", "end 4"}));
}

TEST_F(LibusbJobs, WaitingJobsAreDroppedAtDestruction)
{
    int callbacks = 0;
    // Held only by the callbacks of the jobs behind the first, so it goes when they are dropped.
    auto waiting = std::make_shared<int>(0);
    const std::weak_ptr<int> dropped = waiting;
    f.device->controlOut(1, 0, {1}, [&](bool, const std::string&) { ++callbacks; });
    for (uint8_t request : {2, 3})
        f.device->controlOut(request, 0, {1}, [&callbacks, waiting](bool, const std::string&) { ++callbacks; });
    // Gives up the test's own reference, so the weak pointer expires exactly when the last waiting
    // callback is destroyed.
    waiting.reset();
    ASSERT_TRUE(gate.waitBegun(1));
    // The destructor blocks while the first transfer is held at the gate, and this thread has to
    // open that gate, so the destruction needs a thread of its own.
    std::thread destroyer([&] { f.device.reset(); });
    // The destructor drops the waiting jobs before it waits for the running one to finish.
    EXPECT_TRUE(stepUntil([&] { return dropped.expired(); }, [] {}, generous));
    // Enough permits for all three jobs: had the waiting ones survived, they would run through and
    // show up in the events, instead of hanging the test.
    gate.let(3);
    destroyer.join();
    EXPECT_EQ(gate.seen(), (std::vector<std::string>{"begin 1", "end 1"}));
    // The running job handed its callback over before the worker ended; the others never do.
    f.main.tick();
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(f.libusb.liveHandles(), 0);
}

TEST(LibusbSystem, NoDeviceOnThisMachine)
{
    FakeHost main;
    // Built without a fake, so this goes through the real library. It expects a machine with no
    // matching device attached.
    LibusbDevice device(main.poster());
    std::optional<Opened> result;
    device.open([&](bool ok, const UsbDeviceInfo& info, const std::string& error) { result = Opened{ok, info, error}; });
    delivered(main, result);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok);
    // Machines differ: some have no USB at all for libusb to start on.
    EXPECT_TRUE(result->error == noDevice || result->error == "libusb could not start") << result->error;
    std::optional<std::string> outError;
    device.controlOut(1, 0, {}, [&](bool, const std::string& error) { outError = error; });
    // Whichever way the open failed, a later request must still call back with an error instead of
    // staying silent.
    EXPECT_EQ(delivered(main, outError), "no device open");
}

}  // namespace
}  // namespace orvel6

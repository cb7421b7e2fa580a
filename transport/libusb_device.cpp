/*
 * Turns each public request into a job that a single worker thread runs in the order of arrival,
 * and posts the outcome back through the poster. An open job finds exactly one suitable device,
 * claims its DFU interface and leaves the handle for later transfers, which fail with an error
 * while no device is open. The mutex guards only the job list and the stop flag. Context, handle
 * and interface number need no lock: the worker alone uses them until the destructor has joined
 * it.
 */
#include "transport/libusb_device.h"

#include "transport/libusb_calls.h"

#include <algorithm>
#include <utility>

namespace orvel6 {
namespace {

// The microcontroller maker's vendor id, which its ROM loader and our update mode share.
constexpr int chipVendorId = 0x0483;
constexpr int productRomLoader = 0xDF11;
constexpr uint8_t classApplicationSpecific = 0xFE;
constexpr uint8_t subclassDfu = 1;
constexpr uint8_t requestTypeOut = 0x21;  // class request to an interface, host to device
constexpr uint8_t requestTypeIn = 0xA1;   // class request to an interface, device to host
// An unresponsive device can hold the worker this long; queued jobs, and a destructor waiting to
// join, wait with it.
constexpr unsigned transferTimeoutMs = 5000;
constexpr int serialMaxChars = 127;
constexpr size_t maxTransferBytes = 0xFFFF;  // wLength is 16 bits

const std::string noDevice = "no ORVEL 6 in update mode on USB";
const std::string severalDevices =
    "more than one device in update mode on USB: unplug all but ORVEL 6 and try again";

// The DFU interface number of a device other than the ROM loader, or -1 when it has none.
int dfuInterfaceOf(LibusbCalls& calls, libusb_device* device)
{
    libusb_config_descriptor* config = nullptr;
    if (calls.getActiveConfigDescriptor(device, &config) != 0 || config == nullptr) {
        config = nullptr;
        // A device in no configuration has no active descriptor, so its first one is read instead.
        if (calls.getConfigDescriptor(device, 0, &config) != 0 || config == nullptr)
            return -1;
    }
    int found = -1;
    for (int i = 0; i < config->bNumInterfaces && found < 0 && config->interface != nullptr; ++i) {
        const libusb_interface& iface = config->interface[i];
        for (int a = 0; a < iface.num_altsetting && iface.altsetting != nullptr; ++a) {
            const libusb_interface_descriptor& alt = iface.altsetting[a];
            if (alt.bInterfaceClass == classApplicationSpecific && alt.bInterfaceSubClass == subclassDfu) {
                // Takes the number from the descriptor, not the loop index, because claiming goes
                // by number and the two may differ.
                found = alt.bInterfaceNumber;
                break;
            }
        }
    }
    calls.freeConfigDescriptor(config);
    return found;
}

// The device pointer is borrowed from the device list and is good only until that list is freed.
struct Candidate {
    libusb_device* device = nullptr;
    int interfaceNumber = 0;
    int vendorId = 0;
    int productId = 0;
    uint8_t serialIndex = 0;
};

// The first qualifying device of the list, and how many qualify. The vendor id is the chip
// maker's, which its ROM loader shares with other boards, so more than one may.
Candidate chooseDevice(LibusbCalls& calls, libusb_device** list, ssize_t count, int& qualifying)
{
    Candidate first;
    qualifying = 0;
    for (ssize_t i = 0; i < count && list[i] != nullptr; ++i) {
        libusb_device_descriptor descriptor{};
        if (calls.getDeviceDescriptor(list[i], &descriptor) != 0 || descriptor.idVendor != chipVendorId)
            continue;
        // The ROM loader is taken to have its DFU interface at number 0, without reading its
        // descriptors.
        const int dfuInterface =
            descriptor.idProduct == productRomLoader ? 0 : dfuInterfaceOf(calls, list[i]);
        if (dfuInterface < 0)
            continue;
        // Counting goes on after the first match: with three matches qualifying ends at 3, and
        // openJob then refuses to pick one.
        if (++qualifying == 1)
            first = {list[i], dfuInterface, descriptor.idVendor, descriptor.idProduct, descriptor.iSerialNumber};
    }
    return first;
}

}  // namespace

LibusbDevice::LibusbDevice(Poster poster) : LibusbDevice(std::move(poster), systemLibusb()) {}

LibusbDevice::LibusbDevice(Poster poster, LibusbCalls& libusb) : calls(libusb), post(std::move(poster))
{
    // Started in the body, when the members that run() uses are already initialised.
    worker = std::thread([this] { run(); });
}

LibusbDevice::~LibusbDevice()
{
    // The waiting jobs are destroyed outside the lock, since destroying their captures may run
    // code that calls enqueue, which would deadlock on the mutex.
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(jobsMutex);
        stopping = true;
        dropped.swap(jobs);
    }
    jobsCv.notify_all();
    // Waiting jobs never run; their callbacks go now, while a running job still finishes.
    dropped.clear();
    // Waits for the running job. Its result is still posted, so the poster must work until here.
    worker.join();
    // With the worker gone this thread may use the handle, which has to be closed before the
    // context ends.
    releaseAndClose();
    if (context != nullptr) {
        calls.exit(context);
        context = nullptr;
    }
}

void LibusbDevice::enqueue(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(jobsMutex);
        jobs.push_back(std::move(job));
    }
    // Notifying after the unlock spares the woken worker a wait for the mutex.
    jobsCv.notify_one();
}

// The lock is held except while a job runs, so callers can add jobs during a blocking transfer.
// The stop flag is read before each job, so nothing queued starts once it is set.
void LibusbDevice::run()
{
    std::unique_lock<std::mutex> lock(jobsMutex);
    while (!stopping) {
        if (jobs.empty()) {
            // Goes back to the loop condition after waking, because a wake-up may be spurious or
            // mean stop.
            jobsCv.wait(lock);
            continue;
        }
        std::function<void()> job = std::move(jobs.front());
        jobs.erase(jobs.begin());
        lock.unlock();
        job();
        job = nullptr;  // the job's captures go on the worker, outside the lock
        lock.lock();
    }
}

void LibusbDevice::open(std::function<void(bool, const UsbDeviceInfo&, const std::string&)> done)
{
    enqueue([this, done = std::move(done)] {
        std::string error;
        UsbDeviceInfo info = openJob(error);
        // Every failing path of openJob sets a text, so an empty error means success.
        const bool ok = error.empty();
        // The closure holds copies and no pointer to the device, so it can still run after the
        // device is destroyed.
        post([done, ok, info, error] {
            if (done)
                done(ok, info, error);
        });
    });
}

void LibusbDevice::controlOut(uint8_t request, uint16_t value, const std::vector<uint8_t>& data,
                              std::function<void(bool, const std::string&)> done)
{
    // The bytes are copied because the caller's vector may be gone when the worker gets here. The
    // lambda is mutable because libusb takes a non-const buffer.
    enqueue([this, request, value, data = data, done = std::move(done)]() mutable {
        bool ok = false;
        std::string error;
        if (data.size() > maxTransferBytes) {
            // Cut to 16 bits the length could even become 0, which is another request.
            error = "invalid transfer length";
        } else if (handle == nullptr) {
            error = "no device open";
        } else {
            // The index field carries the interface number, since these are class requests to an
            // interface.
            const int n = calls.controlTransfer(handle, requestTypeOut, request, value,
                                                static_cast<uint16_t>(interfaceNumber), data.data(),
                                                static_cast<uint16_t>(data.size()), transferTimeoutMs);
            // Negative results are handled first, as the cast below would turn them into huge
            // sizes. Sending 64 bytes of which 60 arrive is a failure.
            if (n < 0)
                error = errorText(n);
            else if (static_cast<size_t>(n) != data.size())
                error = "short transfer";
            else
                ok = true;
        }
        post([done, ok, error] {
            if (done)
                done(ok, error);
        });
    });
}

void LibusbDevice::controlIn(uint8_t request, uint16_t value, int length,
                             std::function<void(bool, const std::vector<uint8_t>&, const std::string&)> done)
{
    enqueue([this, request, value, length, done = std::move(done)] {
        bool ok = false;
        std::vector<uint8_t> data;
        std::string error;
        if (length < 0 || static_cast<size_t>(length) > maxTransferBytes) {
            // wLength is 16 bits; anything else would be cut short silently.
            error = "invalid transfer length";
        } else if (handle == nullptr) {
            error = "no device open";
        } else {
            data.assign(static_cast<size_t>(length), 0);
            const int n = calls.controlTransfer(handle, requestTypeIn, request, value,
                                                static_cast<uint16_t>(interfaceNumber), data.data(),
                                                static_cast<uint16_t>(length), transferTimeoutMs);
            if (n < 0) {
                error = errorText(n);
            } else {
                // Unlike in controlOut, a short answer is a success: asking for 6 and getting 4
                // gives a vector of 4, without the zero padding. A failed transfer leaves the
                // zero-filled buffer in data, so look at ok first.
                data.resize(std::min(static_cast<size_t>(n), data.size()));
                ok = true;
            }
        }
        post([done, ok, data = std::move(data), error] {
            if (done)
                done(ok, data, error);
        });
    });
}

// Queued behind earlier transfers, so those finish first. Reports success even when nothing was
// open.
void LibusbDevice::close(std::function<void(bool, const std::string&)> done)
{
    enqueue([this, done = std::move(done)] {
        releaseAndClose();
        post([done] {
            if (done)
                done(true, std::string());
        });
    });
}

UsbDeviceInfo LibusbDevice::openJob(std::string& error)
{
    // The context is made at the first open and kept for later ones; after a failure the next open
    // tries again.
    if (context == nullptr && calls.init(&context) != 0) {
        context = nullptr;
        error = "libusb could not start";
        return {};
    }
    // Opening again drops the previous handle, so at most one is held.
    releaseAndClose();

    libusb_device** list = nullptr;
    const ssize_t count = calls.getDeviceList(context, &list);
    int qualifying = 0;
    // An empty list and a listing error both leave qualifying at 0 and are reported as no device.
    const Candidate found = count > 0 ? chooseDevice(calls, list, count, qualifying) : Candidate{};
    if (qualifying != 1) {
        if (list != nullptr)
            calls.freeDeviceList(list, 1);
        error = qualifying == 0 ? noDevice : severalDevices;
        return {};
    }
    libusb_device_handle* opened = nullptr;
    const int openResult = calls.open(found.device, &opened);
    // Only after the open, since until then the list's reference keeps the device alive.
    calls.freeDeviceList(list, 1);
    if (openResult != 0 || opened == nullptr) {
        error = "the device could not be opened: " + errorText(openResult);
        if (openResult == LIBUSB_ERROR_ACCESS)
            error += " (no permission: on Windows bind the WinUSB driver, on Linux add a udev rule)";
        return {};
    }
    handle = opened;

    // Must precede the claim, which is when libusb detaches a kernel driver. Platforms without
    // this feature return an error, which is ignored.
    calls.setAutoDetachKernelDriver(handle, 1);
    int configuration = 0;
    // Set only when it differs, because selecting the active configuration again acts as a light
    // reset. It comes before the claim, as a configuration cannot be changed while interfaces are
    // claimed.
    if (calls.getConfiguration(handle, &configuration) == 0 && configuration != 1)
        calls.setConfiguration(handle, 1);

    const int claimResult = calls.claimInterface(handle, found.interfaceNumber);
    if (claimResult != 0) {
        // Closed directly, because releaseAndClose would also release an interface that was never
        // claimed.
        calls.close(handle);
        handle = nullptr;
        error = "the DFU interface is busy: " + errorText(claimResult);
        return {};
    }
    interfaceNumber = found.interfaceNumber;
    calls.setInterfaceAltSetting(handle, interfaceNumber, 0);

    UsbDeviceInfo info;
    info.vendorId = found.vendorId;
    info.productId = found.productId;
    info.romLoader = found.productId == productRomLoader;
    // Index 0 means the device has no serial string. A failed read leaves the serial empty and the
    // open still succeeds.
    if (found.serialIndex != 0) {
        unsigned char buffer[serialMaxChars + 1] = {};
        const int n = calls.getStringDescriptorAscii(handle, found.serialIndex, buffer, serialMaxChars);
        if (n > 0)
            info.serial.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(std::min(n, serialMaxChars)));
    }
    return info;
}

// Does nothing without a handle, so close, a new open and the destructor can all call it in any
// state.
void LibusbDevice::releaseAndClose()
{
    if (handle == nullptr)
        return;
    calls.releaseInterface(handle, interfaceNumber);
    calls.close(handle);
    handle = nullptr;
}

std::string LibusbDevice::errorText(int code)
{
    const char* text = calls.strerror(code);
    return text != nullptr ? text : "unknown libusb error";
}

}  // namespace orvel6

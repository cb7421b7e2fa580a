/*
 * Plays the libusb side of a device session from a plain list of device descriptions. The opaque
 * device and handle pointers it gives out are really addresses of entries in that list, so each
 * later call casts back to find its settings and injected errors. Most calls first add a line of
 * text to a log, then act. Counters rise when a list, descriptor, handle or context is handed out
 * and fall when it is given back, so a test can check for zero at the end. One mutex guards the
 * log and counters, not the device list.
 */
#include "support/fake_libusb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace orvel6 {

std::vector<std::string> FakeLibusb::calls() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return log;
}

int FakeLibusb::liveLists() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return lists;
}

int FakeLibusb::liveConfigs() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return configs;
}

int FakeLibusb::liveHandles() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return handles;
}

int FakeLibusb::liveContexts() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return contexts;
}

// Takes the mutex itself, and the mutex is not recursive, so callers must not hold it. That is why
// methods here record first and lock afterwards for their counter.
void FakeLibusb::record(std::string call)
{
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(std::move(call));
}

// Valid only for pointers this object handed out, and only while the device vector has not
// reallocated.
FakeLibusb::Device& FakeLibusb::deviceOf(libusb_device* device)
{
    return *reinterpret_cast<Device*>(device);
}

FakeLibusb::Device& FakeLibusb::deviceOf(libusb_device_handle* handle)
{
    return *reinterpret_cast<Device*>(handle);
}

int FakeLibusb::init(libusb_context** context)
{
    record("init");
    // A failing init is still logged, but it raises no count and leaves the caller's pointer
    // untouched, so no exit is owed for it.
    if (initError != 0)
        return initError;
    std::lock_guard<std::mutex> lock(mutex);
    ++contexts;
    *context = reinterpret_cast<libusb_context*>(this);
    return 0;
}

void FakeLibusb::exit(libusb_context*)
{
    record("exit");
    std::lock_guard<std::mutex> lock(mutex);
    --contexts;
}

ssize_t FakeLibusb::getDeviceList(libusb_context*, libusb_device*** list)
{
    record("list");
    // One extra slot holds the null terminator that libusb puts at the end of a device list; the
    // returned count leaves it out.
    auto* out = new libusb_device*[devices.size() + 1];
    for (size_t i = 0; i < devices.size(); ++i)
        out[i] = reinterpret_cast<libusb_device*>(&devices[i]);
    out[devices.size()] = nullptr;
    *list = out;
    std::lock_guard<std::mutex> lock(mutex);
    ++lists;
    return static_cast<ssize_t>(devices.size());
}

void FakeLibusb::freeDeviceList(libusb_device** list, int)
{
    record("free list");
    // Only the pointer array is freed. The devices belong to the test's vector, so the unref flag
    // has no effect.
    delete[] list;
    std::lock_guard<std::mutex> lock(mutex);
    --lists;
}

int FakeLibusb::getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor)
{
    const Device& d = deviceOf(device);
    if (d.descriptorFails)
        return LIBUSB_ERROR_IO;
    *descriptor = {};
    descriptor->idVendor = d.vendorId;
    descriptor->idProduct = d.productId;
    // Zero is how USB says there is no serial-number string; otherwise index 3 is reported.
    descriptor->iSerialNumber = d.serial.empty() ? 0 : 3;
    descriptor->bNumConfigurations = 1;
    return 0;
}

// Builds the three-level tree of configuration, interfaces and alternate settings on the heap. The
// braces zero every field not set here. The result must go back through freeConfigDescriptor,
// which deletes the same three levels and lowers the count.
libusb_config_descriptor* FakeLibusb::describe(const Device& device)
{
    auto* config = new libusb_config_descriptor{};
    config->bNumInterfaces = static_cast<uint8_t>(device.interfaces.size());
    auto* interfaces = new libusb_interface[device.interfaces.size()]{};
    for (size_t i = 0; i < device.interfaces.size(); ++i) {
        const auto& alts = device.interfaces[i];
        auto* settings = new libusb_interface_descriptor[alts.size()]{};
        for (size_t a = 0; a < alts.size(); ++a) {
            settings[a].bInterfaceNumber = alts[a].number;
            // The alternate number is the position in the inner vector, while the interface number
            // comes from the description and may differ from its position.
            settings[a].bAlternateSetting = static_cast<uint8_t>(a);
            settings[a].bInterfaceClass = alts[a].interfaceClass;
            settings[a].bInterfaceSubClass = alts[a].subclass;
        }
        interfaces[i].altsetting = settings;
        interfaces[i].num_altsetting = static_cast<int>(alts.size());
    }
    config->interface = interfaces;
    std::lock_guard<std::mutex> lock(mutex);
    ++configs;
    return config;
}

int FakeLibusb::getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config)
{
    const Device& d = deviceOf(device);
    record("active config");
    // Failing before describe means nothing is allocated or counted, so the caller has nothing to
    // free.
    if (d.activeConfigFails)
        return LIBUSB_ERROR_NOT_FOUND;
    *config = describe(d);
    return 0;
}

// Gives the same description for every index and does not look at activeConfigFails, so a device
// without an active configuration can still be read this way.
int FakeLibusb::getConfigDescriptor(libusb_device* device, uint8_t index, libusb_config_descriptor** config)
{
    record("config " + std::to_string(index));
    *config = describe(deviceOf(device));
    return 0;
}

void FakeLibusb::freeConfigDescriptor(libusb_config_descriptor* config)
{
    // Innermost arrays go first, because they are reachable only through the interface array, and
    // that only through the config.
    for (int i = 0; i < config->bNumInterfaces; ++i)
        delete[] config->interface[i].altsetting;
    delete[] config->interface;
    delete config;
    std::lock_guard<std::mutex> lock(mutex);
    --configs;
}

int FakeLibusb::open(libusb_device* device, libusb_device_handle** handle)
{
    Device& d = deviceOf(device);
    // Subtracting the start of the vector turns the address into an index, so opening the second
    // device logs "open 1".
    record("open " + std::to_string(&d - devices.data()));
    // A refused open leaves the handle unset and the count unchanged, so no close should follow.
    if (d.openError != 0)
        return d.openError;
    *handle = reinterpret_cast<libusb_device_handle*>(&d);
    std::lock_guard<std::mutex> lock(mutex);
    ++handles;
    return 0;
}

void FakeLibusb::close(libusb_device_handle* handle)
{
    record("close " + std::to_string(&deviceOf(handle) - devices.data()));
    std::lock_guard<std::mutex> lock(mutex);
    --handles;
}

int FakeLibusb::setAutoDetachKernelDriver(libusb_device_handle*, int enable)
{
    record("auto detach " + std::to_string(enable));
    return 0;
}

int FakeLibusb::getConfiguration(libusb_device_handle* handle, int* configuration)
{
    *configuration = deviceOf(handle).configuration;
    return 0;
}

int FakeLibusb::setConfiguration(libusb_device_handle* handle, int configuration)
{
    record("set configuration " + std::to_string(configuration));
    // Stored in the device itself, so a later getConfiguration reports it, even through a new
    // handle.
    deviceOf(handle).configuration = configuration;
    return 0;
}

int FakeLibusb::claimInterface(libusb_device_handle* handle, int interfaceNumber)
{
    record("claim " + std::to_string(interfaceNumber));
    // The attempt is logged whether or not the injected error refuses it.
    return deviceOf(handle).claimError;
}

int FakeLibusb::releaseInterface(libusb_device_handle*, int interfaceNumber)
{
    record("release " + std::to_string(interfaceNumber));
    return 0;
}

int FakeLibusb::setInterfaceAltSetting(libusb_device_handle*, int interfaceNumber, int altSetting)
{
    record("alt " + std::to_string(interfaceNumber) + " " + std::to_string(altSetting));
    return 0;
}

int FakeLibusb::getStringDescriptorAscii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                                         int length)
{
    record("string " + std::to_string(index) + " " + std::to_string(length));
    const std::string& serial = deviceOf(handle).serial;
    // Copies at most the buffer's size and adds no terminator, so the returned count is the only
    // length. "OWN0001" gives 7 bytes in a large buffer, 4 when length is 4. The index is logged
    // but does not choose the string.
    const int n = std::min(length, static_cast<int>(serial.size()));
    std::memcpy(data, serial.data(), static_cast<size_t>(n));
    return n;
}

int FakeLibusb::controlTransfer(libusb_device_handle*, uint8_t requestType, uint8_t request, uint16_t value,
                                uint16_t index, unsigned char* data, uint16_t length, unsigned int timeoutMs)
{
    char text[96];
    // Only the request type is in hex. Type 0x21, request 1, value 2, index 0, length 8 and
    // time-out 1000 log as "transfer 0x21 1 2 0 8 1000".
    std::snprintf(text, sizeof text, "transfer 0x%02X %u %u %u %u %u", requestType, request, value, index, length,
                  timeoutMs);
    record(text);
    // Without a test function the full length is returned, which means complete success, and the
    // buffer is left as it was. The function runs with the mutex free, so it may read the log or
    // counters.
    return transfer ? transfer(requestType, request, value, index, data, length) : length;
}

const char* FakeLibusb::strerror(int errorCode)
{
    switch (errorCode) {
    case LIBUSB_ERROR_IO: return "Input/Output Error";
    case LIBUSB_ERROR_ACCESS: return "Access denied (insufficient permissions)";
    case LIBUSB_ERROR_NO_DEVICE: return "No such device (it may have been disconnected)";
    case LIBUSB_ERROR_BUSY: return "Resource busy";
    case LIBUSB_ERROR_TIMEOUT: return "Operation timed out";
    case LIBUSB_ERROR_PIPE: return "Pipe error";
    default: return "Other error";
    }
}

}  // namespace orvel6

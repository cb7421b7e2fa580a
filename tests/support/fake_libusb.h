// A stand-in for the libusb calls that LibusbDevice makes: a list of described devices, open
// handles, claims and control transfers, with failure injection and a record of every call.
// Called on the device's worker thread; the test reads it after a callback has arrived.
#pragma once

#include "transport/libusb_calls.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvel6 {

// The test fills in the devices and error settings before the worker thread starts using them,
// since those fields are read without the lock. Log and counters are locked and can be read at any
// time.
class FakeLibusb : public LibusbCalls {
public:
    // One alternate setting. It carries no alternate number of its own, because that follows from
    // its place in the list.
    struct Alt {
        uint8_t number;
        uint8_t interfaceClass;
        uint8_t subclass;
    };
    struct Device {
        uint16_t vendorId = 0x0483;
        uint16_t productId = 0xDF11;
        std::string serial;  // empty: no serial-number string
        // Makes reading the device descriptor fail with an I/O error, as for a device that is
        // listed but cannot be queried.
        bool descriptorFails = false;
        bool activeConfigFails = false;
        std::vector<std::vector<Alt>> interfaces;  // per interface, its alternate settings
        // For this and claimError, 0 means success; any other value is returned to the caller as
        // the libusb error code.
        int openError = 0;
        int claimError = 0;
        int configuration = 1;
    };

    // Has no interfaces, so its configuration descriptor is empty and it can be recognised only by
    // the default vendor and product ids.
    static Device romLoader(std::string serial = "ROM0001")
    {
        Device d;
        d.serial = std::move(serial);
        return d;
    }
    // A device whose DFU interface has to be searched for. The first interface is number 0 with
    // another class; the second has two alternates of class 0xFE, and only alternate 1 has
    // subclass 0x01. With number = 2 the wanted interface sits at position 1 but must be claimed
    // as 2, so code that confuses position with number is caught.
    static Device withDfuInterface(uint16_t vendor, uint16_t product, uint8_t number)
    {
        Device d;
        d.vendorId = vendor;
        d.productId = product;
        d.serial = "OWN0001";
        d.interfaces = {{{0, 0x01, 0x01}}, {{number, 0xFE, 0x00}, {number, 0xFE, 0x01}}};
        return d;
    }

    using Transfer = std::function<int(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                       unsigned char* data, uint16_t length)>;

    // Must not grow or shrink while a device list or handle is in use, since both point straight
    // into its storage.
    std::vector<Device> devices;
    int initError = 0;
    // Answers control transfers. It returns the bytes moved or a negative libusb error, and fills
    // data itself for reads. It is called on the thread that makes the transfer.
    Transfer transfer;

    // Thread-safe reads of what happened.
    std::vector<std::string> calls() const;
    // Handed out and not yet given back; zero for all of these after shutdown shows that every
    // release was made.
    int liveLists() const;
    int liveConfigs() const;
    int liveHandles() const;
    int liveContexts() const;

    int init(libusb_context** context) override;
    void exit(libusb_context* context) override;
    ssize_t getDeviceList(libusb_context* context, libusb_device*** list) override;
    void freeDeviceList(libusb_device** list, int unrefDevices) override;
    int getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) override;
    int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) override;
    int getConfigDescriptor(libusb_device* device, uint8_t index, libusb_config_descriptor** config) override;
    void freeConfigDescriptor(libusb_config_descriptor* config) override;
    int open(libusb_device* device, libusb_device_handle** handle) override;
    void close(libusb_device_handle* handle) override;
    int setAutoDetachKernelDriver(libusb_device_handle* handle, int enable) override;
    int getConfiguration(libusb_device_handle* handle, int* configuration) override;
    int setConfiguration(libusb_device_handle* handle, int configuration) override;
    int claimInterface(libusb_device_handle* handle, int interfaceNumber) override;
    int releaseInterface(libusb_device_handle* handle, int interfaceNumber) override;
    int setInterfaceAltSetting(libusb_device_handle* handle, int interfaceNumber, int altSetting) override;
    int getStringDescriptorAscii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                                 int length) override;
    int controlTransfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                        uint16_t index, unsigned char* data, uint16_t length, unsigned int timeoutMs) override;
    const char* strerror(int errorCode) override;

private:
    void record(std::string call);
    Device& deviceOf(libusb_device* device);
    Device& deviceOf(libusb_device_handle* handle);
    libusb_config_descriptor* describe(const Device& device);

    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    std::vector<std::string> log;
    int lists = 0;
    int configs = 0;
    int handles = 0;
    int contexts = 0;
};

}  // namespace orvel6

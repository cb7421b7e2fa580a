// The libusb functions that LibusbDevice uses, behind one small interface, so that tests can
// stand in for the library and its devices. Only the worker thread of a LibusbDevice calls it.
#pragma once

#include <libusb.h>

#include <sys/types.h>

namespace orvel6 {

// Implementations keep libusb's conventions, because LibusbDevice relies on them: 0 means success
// for the calls that only report an outcome, and negative values are errors.
class LibusbCalls {
public:
    virtual ~LibusbCalls() = default;

    virtual int init(libusb_context** context) = 0;
    virtual void exit(libusb_context* context) = 0;
    // A list handed out here goes back through freeDeviceList, also when no device in it is used.
    virtual ssize_t getDeviceList(libusb_context* context, libusb_device*** list) = 0;
    // A nonzero unrefDevices also drops the list's reference to each device, so open the wanted
    // one first.
    virtual void freeDeviceList(libusb_device** list, int unrefDevices) = 0;
    virtual int getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) = 0;
    virtual int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) = 0;
    virtual int getConfigDescriptor(libusb_device* device, uint8_t index, libusb_config_descriptor** config) = 0;
    // Needed once for each descriptor obtained from the two calls above.
    virtual void freeConfigDescriptor(libusb_config_descriptor* config) = 0;
    virtual int open(libusb_device* device, libusb_device_handle** handle) = 0;
    virtual void close(libusb_device_handle* handle) = 0;
    virtual int setAutoDetachKernelDriver(libusb_device_handle* handle, int enable) = 0;
    virtual int getConfiguration(libusb_device_handle* handle, int* configuration) = 0;
    virtual int setConfiguration(libusb_device_handle* handle, int configuration) = 0;
    virtual int claimInterface(libusb_device_handle* handle, int interfaceNumber) = 0;
    virtual int releaseInterface(libusb_device_handle* handle, int interfaceNumber) = 0;
    virtual int setInterfaceAltSetting(libusb_device_handle* handle, int interfaceNumber, int altSetting) = 0;
    // Returns the number of characters written, or a negative error.
    virtual int getStringDescriptorAscii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                                         int length) = 0;
    // Returns the bytes actually moved, which can be fewer than length, or a negative error. The
    // direction is given by the top bit of requestType.
    virtual int controlTransfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                                uint16_t index, unsigned char* data, uint16_t length, unsigned int timeoutMs) = 0;
    virtual const char* strerror(int errorCode) = 0;
};

// The real library.
LibusbCalls& systemLibusb();

}  // namespace orvel6

/*
 * Forwards each call of the LibusbCalls interface to the libusb function of the same purpose, with
 * arguments and result unchanged. Nothing is checked, retried or translated here, so libusb's
 * error codes and ownership rules reach the caller as they are. The object keeps no state:
 * context, lists and handles belong to the caller, which has to release them through the matching
 * calls.
 */
#include "transport/libusb_calls.h"

namespace orvel6 {
namespace {

// Having no fields, one instance can serve several devices, each with its own context.
class SystemLibusb final : public LibusbCalls {
public:
    int init(libusb_context** context) override { return libusb_init(context); }
    void exit(libusb_context* context) override { libusb_exit(context); }
    // The result is the number of devices or a negative error code, hence the signed type.
    ssize_t getDeviceList(libusb_context* context, libusb_device*** list) override
    {
        return libusb_get_device_list(context, list);
    }
    void freeDeviceList(libusb_device** list, int unrefDevices) override
    {
        libusb_free_device_list(list, unrefDevices);
    }
    int getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) override
    {
        return libusb_get_device_descriptor(device, descriptor);
    }
    // Fails for a device that is in no configuration, which is why LibusbDevice can fall back on
    // getConfigDescriptor.
    int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) override
    {
        return libusb_get_active_config_descriptor(device, config);
    }
    int getConfigDescriptor(libusb_device* device, uint8_t index, libusb_config_descriptor** config) override
    {
        return libusb_get_config_descriptor(device, index, config);
    }
    void freeConfigDescriptor(libusb_config_descriptor* config) override { libusb_free_config_descriptor(config); }
    // The handle takes its own reference to the device, so the list it came from may be freed
    // afterwards.
    int open(libusb_device* device, libusb_device_handle** handle) override { return libusb_open(device, handle); }
    void close(libusb_device_handle* handle) override { libusb_close(handle); }
    int setAutoDetachKernelDriver(libusb_device_handle* handle, int enable) override
    {
        return libusb_set_auto_detach_kernel_driver(handle, enable);
    }
    int getConfiguration(libusb_device_handle* handle, int* configuration) override
    {
        return libusb_get_configuration(handle, configuration);
    }
    int setConfiguration(libusb_device_handle* handle, int configuration) override
    {
        return libusb_set_configuration(handle, configuration);
    }
    int claimInterface(libusb_device_handle* handle, int interfaceNumber) override
    {
        return libusb_claim_interface(handle, interfaceNumber);
    }
    int releaseInterface(libusb_device_handle* handle, int interfaceNumber) override
    {
        return libusb_release_interface(handle, interfaceNumber);
    }
    int setInterfaceAltSetting(libusb_device_handle* handle, int interfaceNumber, int altSetting) override
    {
        return libusb_set_interface_alt_setting(handle, interfaceNumber, altSetting);
    }
    int getStringDescriptorAscii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                                 int length) override
    {
        return libusb_get_string_descriptor_ascii(handle, index, data, length);
    }
    // Blocks until the transfer ends or the timeout passes; libusb takes a timeout of 0 as no
    // limit.
    int controlTransfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                        uint16_t index, unsigned char* data, uint16_t length, unsigned int timeoutMs) override
    {
        return libusb_control_transfer(handle, requestType, request, value, index, data, length, timeoutMs);
    }
    const char* strerror(int errorCode) override { return libusb_strerror(errorCode); }
};

}  // namespace

LibusbCalls& systemLibusb()
{
    // Built at the first call, with thread-safe initialisation, and kept until the program exits,
    // so it outlives devices destroyed before then.
    static SystemLibusb calls;
    return calls;
}

}  // namespace orvel6

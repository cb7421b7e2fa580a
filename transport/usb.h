// Asynchronous access to one DFU device; every completion runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvel6 {

struct UsbDeviceInfo {
    int vendorId = 0;
    int productId = 0;
    std::string serial;      // ASCII, at most 127 characters; empty when unreadable
    bool romLoader = false;  // the microcontroller's ROM loader (product 0xDF11)
};

class Usb {
public:
    using OpenDone =
        std::function<void(bool ok, const UsbDeviceInfo& info, const std::string& error)>;
    using OutDone = std::function<void(bool ok, const std::string& error)>;
    using InDone =
        std::function<void(bool ok, const std::vector<uint8_t>& data, const std::string& error)>;
    using CloseDone = std::function<void(bool ok, const std::string& error)>;

    virtual ~Usb() = default;
    virtual void open(OpenDone done) = 0;
    virtual void controlOut(uint8_t request, uint16_t value, const std::vector<uint8_t>& data,
                            OutDone done) = 0;
    virtual void controlIn(uint8_t request, uint16_t value, int length, InDone done) = 0;
    virtual void close(CloseDone done) = 0;
};

}  // namespace orvel6

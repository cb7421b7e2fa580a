// The DFU device over libusb. Every libusb call runs on one worker thread of its own, so that
// blocking transfers never stall the main loop; results come back through the poster.
#pragma once

#include "transport/host.h"
#include "transport/usb.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct libusb_context;
struct libusb_device_handle;

namespace orvel6 {

class LibusbCalls;

class LibusbDevice : public Usb {
public:
    explicit LibusbDevice(Poster post);
    // Tests pass a stand-in for the library; it must outlive the device.
    LibusbDevice(Poster post, LibusbCalls& calls);
    ~LibusbDevice() override;

    LibusbDevice(const LibusbDevice&) = delete;
    LibusbDevice& operator=(const LibusbDevice&) = delete;

    void open(std::function<void(bool ok, const UsbDeviceInfo& info, const std::string& error)> done) override;
    void controlOut(uint8_t request, uint16_t value, const std::vector<uint8_t>& data,
                    std::function<void(bool ok, const std::string& error)> done) override;
    void controlIn(uint8_t request, uint16_t value, int length,
                   std::function<void(bool ok, const std::vector<uint8_t>& data, const std::string& error)> done)
        override;
    void close(std::function<void(bool ok, const std::string& error)> done) override;

    void enqueue(std::function<void()> job);

private:
    void run();
    UsbDeviceInfo openJob(std::string& error);
    void releaseAndClose();
    std::string errorText(int code);

    LibusbCalls& calls;
    libusb_context* context = nullptr;
    libusb_device_handle* handle = nullptr;
    int interfaceNumber = 0;
    Poster post;
    std::mutex jobsMutex;
    std::condition_variable jobsCv;
    std::vector<std::function<void()>> jobs;
    bool stopping = false;
    std::thread worker;
};

}  // namespace orvel6

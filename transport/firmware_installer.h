// Writes a firmware or bootloader image into the instrument's flash over USB (DFU 1.1 with the
// DfuSe commands), as one coroutine that continues in Usb completions and Host timers.
#pragma once

#include "model/firmware_progress.h"

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvel6 {

class Host;
class Usb;

class FirmwareInstaller {
public:
    FirmwareInstaller(Usb& usb, Host& host, std::function<void(const FirmwareProgress&)> onProgress);
    // Abandons a procedure that is still waiting: its state is released and no completion that
    // arrives later touches the installer or the device.
    ~FirmwareInstaller();

    FirmwareInstaller(const FirmwareInstaller&) = delete;
    FirmwareInstaller& operator=(const FirmwareInstaller&) = delete;

    void install(std::vector<uint8_t> image, unsigned startAddress, bool wholeFlash);

    // Empty when the image may be installed into the region that bootloader names, else the reason.
    static std::string checkImage(const std::vector<uint8_t>& image, bool bootloader);

    // The awaitable USB and timer operations of the procedure (transport/firmware_installer_impl.h).
    struct Impl;

private:
    struct Procedure;

    Procedure run(std::vector<uint8_t> image, unsigned startAddress, bool wholeFlash);
    void report(const std::string& stage, float percent);
    void fail(const std::string& text);

    Usb& usb;
    Host& host;
    std::function<void(const FirmwareProgress&)> onProgress;
    FirmwareProgress progress;
    std::shared_ptr<bool> alive;
    bool romLoader = false;
    std::coroutine_handle<> frame;  // the suspended procedure, if one is under way
};

}  // namespace orvel6

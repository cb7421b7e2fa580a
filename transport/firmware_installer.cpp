/*
 * Checks images and runs the installation as one coroutine: open the device, settle it, erase, set
 * the address, write the blocks, then request the restart. Each co_await suspends run until a USB
 * or timer completion resumes it, and the installer keeps the frame's handle so that its
 * destructor can abandon the wait. Errors up to the end of writing gather in one text, so that a
 * single exit closes the device and reports them. The running flag admits one procedure at a time
 * and is cleared before the last callback, which may therefore start the next one.
 */
#include "transport/firmware_installer.h"

#include "transport/firmware_installer_impl.h"
#include "transport/host.h"

#include <cstdio>
#include <exception>

namespace orvel6 {
namespace {

constexpr uint32_t flashStart = 0x08000000;
constexpr uint32_t applicationStart = 0x08020000;
constexpr uint32_t flashEnd = 0x08200000;
constexpr uint32_t sectorSize = 0x20000;
// Start of the last sector, flashEnd - sectorSize. The erase loop includes it, which makes 15
// sectors from applicationStart.
constexpr uint32_t lastSector = 0x081E0000;
constexpr size_t bootloaderMaxBytes = applicationStart - flashStart;
constexpr size_t applicationMaxBytes = flashEnd - applicationStart;
constexpr size_t minimumImageBytes = 512;

// The first open has no pause before it, so 41 attempts have 40 pauses between them, 20 seconds in
// all besides the opens themselves.
constexpr int maxOpenAttempts = 41;
constexpr int openPauseMs = 500;
constexpr int massEraseMaxWaitMs = 120;
constexpr int massEraseBudgetMs = 240000;
constexpr int stepMaxWaitMs = 60;
constexpr int stepBudgetMs = 20000;

constexpr uint8_t dfuseErase = 0x41;
constexpr uint8_t dfuseSetAddress = 0x21;

// Tried from left to right until one works. Both lists must have the same length, because run
// takes the count from this one for either loader.
constexpr int ownBlockSizes[] = {2048, 1024, 512};
constexpr int romBlockSizes[] = {1024, 2048, 512};

const std::string writingStage = "Writing the new firmware";

std::string hex8(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

uint32_t readLe32(const std::vector<uint8_t>& bytes, size_t at)
{
    // The top byte is widened to unsigned first, since a value of 0x80 or more would otherwise be
    // shifted into the sign bit of an int. The caller must ensure that at + 3 is inside the
    // vector.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// A DfuSe command: its code, then an address when it takes one, 32 bits little-endian.
std::vector<uint8_t> dfuseCommand(uint8_t code, uint32_t address)
{
    // Erasing the sector at 0x08020000 gives the bytes 41 00 00 02 08.
    return {code, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 24)};
}

// Only a status wait that heard a garbled answer or errUNKNOWN is worth another block size.
bool retryable(const Status& s)
{
    return !s.timedOut && (s.malformed || s.status == dfu::statusErrUnknown);
}

}  // namespace

// The procedure's coroutine type. The installer holds the handle of its suspended frame and
// destroys it with itself; a procedure that ends releases its frame on its own.
struct FirmwareInstaller::Procedure {
    struct promise_type {
        // A member coroutine passes its object and then its arguments to the promise constructor,
        // which is how the promise finds the installer. The handle is stored before the body runs,
        // so it is in place at the first suspension.
        template <class... Args>
        explicit promise_type(FirmwareInstaller& installer, Args&&...) : owner(installer)
        {
            owner.frame = std::coroutine_handle<promise_type>::from_promise(*this);
        }
        ~promise_type()
        {
            // A new procedure may already have been started from the last progress report.
            if (owner.frame == std::coroutine_handle<promise_type>::from_promise(*this))
                owner.frame = nullptr;
        }

        Procedure get_return_object() { return {}; }
        // The body starts inside the call to run, so the first progress report is made before
        // install returns.
        std::suspend_never initial_suspend() noexcept { return {}; }
        // Not suspending at the end lets the frame free itself. The promise destructor then clears
        // the installer's handle, so it is not destroyed a second time.
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }

        FirmwareInstaller& owner;
    };
};

FirmwareInstaller::FirmwareInstaller(Usb& usbDevice, Host& hostServices,
                                     std::function<void(const FirmwareProgress&)> progressCallback)
    : usb(usbDevice), host(hostServices), onProgress(std::move(progressCallback)), alive(std::make_shared<bool>(true))
{
}

FirmwareInstaller::~FirmwareInstaller()
{
    // Expires the token first, so a completion that arrives later returns without resuming the
    // destroyed frame.
    alive.reset();
    if (frame) {
        std::coroutine_handle<> suspended = frame;
        frame = nullptr;
        suspended.destroy();
    }
}

void FirmwareInstaller::install(std::vector<uint8_t> image, unsigned startAddress, bool wholeFlash)
{
    // A call during a running procedure is ignored without a report, and the current progress is
    // left as it is.
    if (progress.running)
        return;
    progress = FirmwareProgress();
    progress.running = true;
    // Refused before any device is touched: nothing would be written, or the write would run
    // off the flash after the erase.
    if (image.empty()) {
        fail("the image is empty");
        return;
    }
    // The sum is made in 64 bits so that it cannot wrap past the limit. An image that ends exactly
    // at flashEnd is accepted.
    if (static_cast<uint64_t>(startAddress) + image.size() > flashEnd) {
        fail("the image runs past the end of flash");
        return;
    }
    run(std::move(image), startAddress, wholeFlash);
}

std::string FirmwareInstaller::checkImage(const std::vector<uint8_t>& image, bool bootloader)
{
    // This minimum also guarantees the first eight bytes, which are read below without further
    // checks.
    if (image.size() < minimumImageBytes)
        return "the file is too small to be a firmware image";
    if (bootloader && image.size() > bootloaderMaxBytes)
        return "the file is larger than the bootloader region";
    if (!bootloader && image.size() > applicationMaxBytes)
        return "the file is larger than ORVEL 6's application flash";
    // The image begins with the vector table: the first little-endian word is the initial stack
    // pointer, and byte 3 is its top byte, which must point into RAM.
    const uint8_t stackTop = image[3];
    if (stackTop != 0x20 && stackTop != 0x24 && stackTop != 0x30)
        return "not an ORVEL 6 image (no vector table)";
    const uint32_t reset = readLe32(image, 4);
    const uint32_t from = bootloader ? flashStart : applicationStart;
    const uint32_t to = bootloader ? applicationStart : flashEnd;
    // The second word is the reset handler's address, with bit 0 set for Thumb code. The upper
    // bound is exclusive: 0x08020001 passes for the application and is refused for a bootloader.
    if ((reset & 1) == 0 || reset < from || reset >= to)
        return bootloader ? "this image is not a bootloader (its code is not at the start of flash)"
                          : "this image is not built for the application region (a bootloader image?)";
    return {};
}

void FirmwareInstaller::report(const std::string& stage, float percent)
{
    progress.stage = stage;
    progress.percent = percent;
    if (onProgress)
        onProgress(progress);
}

void FirmwareInstaller::fail(const std::string& text)
{
    // Cleared before the callback, so the callback may call install again. The stage and percent
    // keep the values of the step that failed.
    progress.running = false;
    progress.failed = true;
    progress.error = text;
    host.log("FirmwareInstaller: " + text);
    if (onProgress)
        onProgress(progress);
}

// The image is taken by value because it must live in the coroutine frame across the suspensions,
// after install has returned.
FirmwareInstaller::Procedure FirmwareInstaller::run(std::vector<uint8_t> image, unsigned startAddress,
                                                    bool wholeFlash)
{
    report("Waiting for ORVEL 6 in update mode", 0);
    OpenResult opened = co_await Impl::open(*this);
    for (int attempt = 1; !opened.ok; ++attempt) {
        if (attempt >= maxOpenAttempts) {
            fail("ORVEL 6 did not appear in update mode (" + opened.error + ")");
            co_return;
        }
        co_await Impl::sleep(*this, openPauseMs);
        opened = co_await Impl::open(*this);
    }
    // Must be set before the first settle, since the status waits depend on the kind of loader.
    romLoader = opened.info.romLoader;
    host.log("FirmwareInstaller: DFU device " + hex8(static_cast<uint32_t>(opened.info.vendorId)) + ":" +
             hex8(static_cast<uint32_t>(opened.info.productId)) +
             (romLoader ? " (ROM loader)" : " (ORVEL 6 bootloader)"));

    // From here on every failure closes the device before it is reported.
    std::string failure;
    if (wholeFlash && !romLoader) {
        failure = "ORVEL 6 is in its own update mode, not in the chip's ROM loader: switch it off, then on again "
                  "with LEGATO held, and repeat step 1";
    } else {
        const Status settled = co_await Impl::settle(*this);
        if (!settled.ok)
            failure = "the bootloader does not answer (" + settled.error + ")";
    }

    if (failure.empty() && wholeFlash) {
        report("Erasing the whole flash", 2);
        // The erase code alone, without an address, means the whole flash; with an address it
        // means one sector.
        const OutResult sent = co_await Impl::out(*this, dfu::requestDnload, 0, std::vector<uint8_t>(1, dfuseErase));
        if (!sent.ok) {
            failure = "mass erase refused: " + sent.error;
        } else {
            const Status erased = co_await Impl::ready(*this, massEraseMaxWaitMs, massEraseBudgetMs);
            if (!erased.ok)
                failure = erased.timedOut ? "mass erase timed out" : "mass erase failed: " + erased.error;
            else
                report("Flash erased", 20);
        }
    } else if (failure.empty() && !romLoader) {
        // The whole application region goes, whatever the image's size: presets live elsewhere.
        report("Erasing the old firmware (presets are kept)", 0);
        // A refused command leaves by the break, a failed wait by the failure test in the loop
        // condition; either way no further sector is erased.
        for (uint32_t sector = applicationStart; sector <= lastSector && failure.empty(); sector += sectorSize) {
            const OutResult sent = co_await Impl::out(*this, dfu::requestDnload, 0, dfuseCommand(dfuseErase, sector));
            if (!sent.ok) {
                failure = "erase command refused at " + hex8(sector) + ": " + sent.error;
                break;
            }
            const Status erased = co_await Impl::ready(*this, stepMaxWaitMs, stepBudgetMs);
            if (!erased.ok)
                failure = erased.timedOut ? "erase timed out at " + hex8(sector)
                                          : "erase failed at " + hex8(sector) + ": " + erased.error;
            else
                report(progress.stage, static_cast<float>(sector - flashStart) * 20.0f /
                                           static_cast<float>(applicationMaxBytes));
        }
    }

    if (failure.empty()) {
        const int* sizes = romLoader ? romBlockSizes : ownBlockSizes;
        constexpr size_t sizeCount = std::size(ownBlockSizes);
        std::string lastError;
        bool written = false;
        // Each attempt sets the address again and sends the image from its first byte, so the
        // shown percentage falls back to 20.
        for (size_t attempt = 0; attempt < sizeCount && !written; ++attempt) {
            const size_t blockSize = static_cast<size_t>(sizes[attempt]);
            report(attempt == 0 ? writingStage
                                : "Writing the new firmware again with " + std::to_string(blockSize) + " byte blocks",
                   20);
            // Stays false when a transfer is refused, so that ends the writing at once; only a
            // failed status wait can allow another block size.
            bool mayRetry = false;
            const OutResult pointed =
                co_await Impl::out(*this, dfu::requestDnload, 0, dfuseCommand(dfuseSetAddress, startAddress));
            if (!pointed.ok) {
                lastError = "set address refused: " + pointed.error;
                break;
            }
            const Status ready = co_await Impl::ready(*this, stepMaxWaitMs, stepBudgetMs);
            if (!ready.ok) {
                lastError = ready.timedOut ? "set address timed out" : "set address failed: " + ready.error;
                mayRetry = retryable(ready);
            } else {
                // Rounds up, so 5000 bytes in blocks of 2048 make 3 blocks, the last one holding
                // 904 bytes.
                const size_t count = (image.size() + blockSize - 1) / blockSize;
                const std::string ofCount = " of " + std::to_string(count);
                bool blocksWritten = true;
                for (size_t n = 0; n < count; ++n) {
                    const size_t from = n * blockSize;
                    const size_t to = std::min(image.size(), from + blockSize);
                    std::vector<uint8_t> block(image.begin() + static_cast<ptrdiff_t>(from),
                                               image.begin() + static_cast<ptrdiff_t>(to));
                    const std::string number = std::to_string(n + 1);
                    // Block value 0 carries commands and DfuSe numbers data from 2, so the first
                    // block goes out as 2. The device derives each block's address from this
                    // number and the address set before. Even 2 MiB in 512 byte blocks ends at
                    // 4097, well within 16 bits.
                    const OutResult sent = co_await Impl::out(*this, dfu::requestDnload,
                                                              static_cast<uint16_t>(n + 2), std::move(block));
                    if (!sent.ok) {
                        lastError = "write refused at block " + number + ofCount + ": " + sent.error;
                        blocksWritten = false;
                        break;
                    }
                    const Status done = co_await Impl::ready(*this, stepMaxWaitMs, stepBudgetMs);
                    if (!done.ok) {
                        lastError = done.timedOut ? "write timed out at block " + number
                                                  : "write failed at block " + number + ofCount + ": " + done.error;
                        mayRetry = retryable(done);
                        blocksWritten = false;
                        break;
                    }
                    // Writing covers 20 to 95 percent: three blocks report 45, 70 and 95.
                    report(writingStage, 20.0f + 75.0f * static_cast<float>(n + 1) / static_cast<float>(count));
                }
                written = blocksWritten;
            }
            if (written || !mayRetry)
                break;
            // Brings the loader out of the failed transfer before the next set address command.
            // The result is not examined, because that command's own checks show whether the
            // loader answers.
            co_await Impl::settle(*this);
        }
        if (!written)
            failure = lastError.empty() ? "writing failed" : lastError;
    }

    if (!failure.empty()) {
        // Closed before fail, whose callback may start a new procedure that opens the device
        // again.
        co_await Impl::close(*this);
        fail(failure);
        co_return;
    }

    // The loader restarts on the leave request, so none of these answers is examined.
    report("Starting the new firmware", 98);
    // An empty download is the leave request, and the status request after it makes the loader act
    // on it.
    co_await Impl::out(*this, dfu::requestDnload, 0, std::vector<uint8_t>());
    co_await Impl::in(*this, dfu::requestGetStatus, 0, dfu::statusAnswerBytes);
    co_await Impl::close(*this);
    // The end state is set before the last report, so the callback sees done and may start another
    // installation. Nothing after that report uses the progress again.
    progress.running = false;
    progress.done = true;
    report("ORVEL 6 is restarting", 100);
}

}  // namespace orvel6

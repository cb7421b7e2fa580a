// The awaitable operations of the installation procedure. Each starts one asynchronous Usb or
// Host call; its completion resumes the procedure unless the installer has gone meanwhile.
#pragma once

#include "transport/dfu_status.h"
#include "transport/firmware_installer.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvel6 {

template <class T>
class Await {
public:
    using Starter = std::function<void(std::function<void(T)>)>;

    Await(const std::shared_ptr<bool>& alive, Starter start) : starter(std::move(start)), token(alive) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        // A destroyed installer has destroyed the suspended frame, and this awaitable with it.
        starter([this, handle, alive = token](T value) {
            if (alive.expired())
                return;
            result.emplace(std::move(value));
            handle.resume();
        });
    }

    T await_resume() { return std::move(*result); }

private:
    Starter starter;
    std::weak_ptr<bool> token;
    std::optional<T> result;
};

struct FirmwareInstaller::Impl {
    static Await<OpenResult> open(FirmwareInstaller& installer);
    static Await<OutResult> close(FirmwareInstaller& installer);
    static Await<OutResult> out(FirmwareInstaller& installer, uint8_t request, uint16_t value,
                                std::vector<uint8_t> data);
    static Await<InResult> in(FirmwareInstaller& installer, uint8_t request, uint16_t value, int length);
    static Await<int> sleep(FirmwareInstaller& installer, int ms);
    static Await<Status> settle(FirmwareInstaller& installer);
    static Await<Status> ready(FirmwareInstaller& installer, int maxWaitMs, int timeoutMs);

    using StatusDone = std::function<void(Status)>;
    static void settleRound(FirmwareInstaller& installer, std::weak_ptr<bool> alive, int round, StatusDone done);
    static void poll(FirmwareInstaller& installer, std::weak_ptr<bool> alive, int maxWaitMs, int timeoutMs,
                     int elapsedMs, int badAnswers, int failures, StatusDone done);

    // The status waits tolerate more from the ROM loader; tests of the waits set the kind directly.
    static void setRomLoader(FirmwareInstaller& installer, bool romLoader) { installer.romLoader = romLoader; }
    static std::weak_ptr<bool> token(FirmwareInstaller& installer) { return installer.alive; }
};

}  // namespace orvel6

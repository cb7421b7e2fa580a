// The awaitable operations of the installer, and the status waits built from DFU_GETSTATUS.
#include "transport/firmware_installer_impl.h"

#include "transport/host.h"
#include "transport/usb.h"

#include <algorithm>

namespace orvel6 {
namespace {

constexpr int retryPauseMs = 20;
// Rounds count from 0, so settling asks for the status at most 8 times.
constexpr int lastSettleRound = 7;
// With 3, the fourth malformed answer in a row ends the wait.
constexpr int ownBadAnswersTolerated = 3;
// With 2, the third well-formed failure in a row ends the wait.
constexpr int romFailuresTolerated = 2;

// The two states in which poll goes on waiting. A good answer in another state ends the wait at
// once.
bool busy(const Status& s)
{
    return s.state == dfu::stateDnloadSync || s.state == dfu::stateDnBusy;
}

// One DFU_GETSTATUS; then receives whether the transfer itself succeeded, and the decoded answer.
void requestStatus(Usb& usb, std::function<void(bool, Status)> then)
{
    usb.controlIn(dfu::requestGetStatus, 0, dfu::statusAnswerBytes,
                  [then = std::move(then)](bool ok, const std::vector<uint8_t>& data, const std::string& error) {
                      // A failed transfer is passed to parseStatus too, so the caller gets a
                      // Status either way. settleRound also looks at the first argument, poll only
                      // at the Status.
                      then(ok, parseStatus(InResult{ok, data, error}));
                  });
}

// Whether a failed answer in a wait is asked again.
bool askAgain(bool romLoader, const Status& s, int elapsedMs, int timeoutMs, int badAnswers, int failures)
{
    if (romLoader) {
        // Here time limits the malformed answers and the count limits the well-formed failures.
        // With a timeout of 100, an answer at 80 ms is asked again (80 + 20 = 100), one at 81 ms
        // is not.
        if (elapsedMs + retryPauseMs > timeoutMs)
            return false;
        return s.malformed || failures < romFailuresTolerated;
    }
    // Outside the ROM loader a well-formed failure is final, and malformed answers are limited by
    // number, not by time.
    return s.malformed && badAnswers < ownBadAnswersTolerated;
}

}  // namespace

using Impl = FirmwareInstaller::Impl;

Await<OpenResult> Impl::open(FirmwareInstaller& installer)
{
    // The closure outlives this function. Capturing this reference by reference binds to the Usb
    // object itself, not to the local name.
    Usb& usb = installer.usb;
    return {installer.alive, [&usb](std::function<void(OpenResult)> done) {
                usb.open([done = std::move(done)](bool ok, const UsbDeviceInfo& info, const std::string& error) {
                    done(OpenResult{ok, info, error});
                });
            }};
}

Await<OutResult> Impl::close(FirmwareInstaller& installer)
{
    Usb& usb = installer.usb;
    return {installer.alive, [&usb](std::function<void(OutResult)> done) {
                usb.close([done = std::move(done)](bool ok, const std::string& error) { done(OutResult{ok, error}); });
            }};
}

Await<OutResult> Impl::out(FirmwareInstaller& installer, uint8_t request, uint16_t value, std::vector<uint8_t> data)
{
    Usb& usb = installer.usb;
    // The closure owns the bytes, so the caller's buffer need not live until the transfer starts.
    return {installer.alive, [&usb, request, value, data = std::move(data)](std::function<void(OutResult)> done) {
                usb.controlOut(request, value, data, [done = std::move(done)](bool ok, const std::string& error) {
                    done(OutResult{ok, error});
                });
            }};
}

Await<InResult> Impl::in(FirmwareInstaller& installer, uint8_t request, uint16_t value, int length)
{
    Usb& usb = installer.usb;
    // The device may send fewer bytes than asked and the transfer still counts as ok, so check the
    // size of the data.
    return {installer.alive, [&usb, request, value, length](std::function<void(InResult)> done) {
                usb.controlIn(request, value, length,
                              [done = std::move(done)](bool ok, const std::vector<uint8_t>& data,
                                                       const std::string& error) { done(InResult{ok, data, error}); });
            }};
}

Await<int> Impl::sleep(FirmwareInstaller& installer, int ms)
{
    Host& host = installer.host;
    return {installer.alive, [&host, ms](std::function<void(int)> done) {
                // The awaited value is the delay asked for, not a measured time.
                host.callAfter(ms, [done = std::move(done), ms] { done(ms); });
            }};
}

// Drives the loader to the idle state with status OK by alternating status and corrective
// requests. When the rounds run out, the last Status comes back with ok false.
Await<Status> Impl::settle(FirmwareInstaller& installer)
{
    return {installer.alive, [&installer](StatusDone done) {
                settleRound(installer, installer.alive, 0, std::move(done));
            }};
}

// Waits while the loader is busy: maxWaitMs caps a single pause, timeoutMs the sum of the pauses.
// The time the transfers take is not counted.
Await<Status> Impl::ready(FirmwareInstaller& installer, int maxWaitMs, int timeoutMs)
{
    return {installer.alive, [&installer, maxWaitMs, timeoutMs](StatusDone done) {
                poll(installer, installer.alive, maxWaitMs, timeoutMs, 0, 0, 0, std::move(done));
            }};
}

// An answer or a timer can arrive after the installer is destroyed, so alive is tested before the
// installer reference is used. In that case done never runs.
void Impl::settleRound(FirmwareInstaller& installer, std::weak_ptr<bool> alive, int round, StatusDone done)
{
    requestStatus(installer.usb, [&installer, alive, round, done = std::move(done)](bool transferred, Status s) {
        if (alive.expired())
            return;
        const bool wellFormed = transferred && !s.malformed;
        if (wellFormed && s.state == dfu::stateIdle && s.status == dfu::statusOk) {
            done(std::move(s));
            return;
        }
        if (round >= lastSettleRound) {
            // A good answer in the wrong state still has ok set and must become a failure here. An
            // answer that had already failed keeps its own error text.
            if (s.ok) {
                s.ok = false;
                s.error = "the loader stays in state " + std::to_string(s.state);
            }
            done(std::move(s));
            return;
        }
        // This closure is copied into timers and transfer callbacks, so done is copied rather than
        // moved.
        auto next = [&installer, alive, round, done] {
            if (!alive.expired())
                settleRound(installer, alive, round + 1, done);
        };
        // Without a readable state no corrective request can be chosen, so only the question is
        // repeated.
        if (!wellFormed) {
            installer.host.callAfter(retryPauseMs, std::move(next));
            return;
        }
        const uint8_t corrective = s.state == dfu::stateError ? dfu::requestClrStatus : dfu::requestAbort;
        // The result is ignored because the status of the next round shows whether the request
        // helped.
        installer.usb.controlOut(corrective, 0, {}, [&installer, alive, next](bool, const std::string&) {
            if (!alive.expired())
                installer.host.callAfter(retryPauseMs, next);
        });
    });
}

void Impl::poll(FirmwareInstaller& installer, std::weak_ptr<bool> alive, int maxWaitMs, int timeoutMs, int elapsedMs,
                int badAnswers, int failures, StatusDone done)
{
    requestStatus(installer.usb, [=, &installer](bool, Status s) {
        if (alive.expired())
            return;
        if (s.ok && busy(s)) {
            // The inner max keeps the upper bound at 1 or more, as std::clamp needs. With
            // maxWaitMs 100, a poll timeout of 0 gives 1 ms and one of 5000 gives 100 ms.
            const int pause = std::clamp(s.pollTimeout, 1, std::max(1, maxWaitMs));
            // Gives up before a pause that would pass the limit, rather than after it.
            if (elapsedMs + pause > timeoutMs) {
                s.ok = false;
                s.timedOut = true;
                s.error = "timed out";
                done(std::move(s));
                return;
            }
            // A good busy answer sets both counters back to 0, so the limits apply to failures in
            // a row.
            installer.host.callAfter(pause, [=, &installer] {
                if (!alive.expired())
                    poll(installer, alive, maxWaitMs, timeoutMs, elapsedMs + pause, 0, 0, done);
            });
            return;
        }
        if (s.ok || !askAgain(installer.romLoader, s, elapsedMs, timeoutMs, badAnswers, failures)) {
            done(std::move(s));
            return;
        }
        // Logs only the first bad answer of a run.
        if (badAnswers == 0)
            installer.host.log("FirmwareInstaller: bad status answer, asking again (" + s.error + ")");
        // badAnswers grows with either kind of failure, while a malformed answer restarts the
        // count of well-formed ones.
        const int nextFailures = s.malformed ? 0 : failures + 1;
        installer.host.callAfter(retryPauseMs, [=, &installer] {
            if (!alive.expired())
                poll(installer, alive, maxWaitMs, timeoutMs, elapsedMs + retryPauseMs, badAnswers + 1, nextFailures,
                     done);
        });
    });
}

}  // namespace orvel6

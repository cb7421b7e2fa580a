/*
 * Assembles the hub, drives its main-thread step and takes it apart. The constructor picks a
 * transport, builds the session on it and starts the host-MIDI sender thread. Work from other
 * threads enters through the shared post queue, and tick() then runs it together with the timers,
 * the port rescan, the host's moves and the push to the page.
 */
#include "app/instance.h"

#include <chrono>
#include <limits>
#include <utility>

#include "platform/platform.h"
#include "session/device_session.h"
#include "transport/rtmidi_transport.h"
#include "transport/simulated_transport.h"

namespace orvel6 {
namespace {

// The epoch is arbitrary, so only differences between two readings mean anything.
double steadyMs() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return double(ns.count()) / 1'000'000.0;
}

constexpr double rescanEveryMs = 1000.0;

}  // namespace

Instance::Instance(Shell& s, std::vector<uint8_t> initImage, const std::string& simulate, Seams seams)
    : shell(s),
      clock(seams.clock ? std::move(seams.clock) : std::function<double()>(steadyMs)),
      urlOpener(seams.openUrl ? std::move(seams.openUrl) : std::function<void(const std::string&)>(platform::openUrl)),
      fileOpener(seams.openFile ? std::move(seams.openFile) : std::function<void(const std::string&)>(platform::openFile)),
      logger(seams.log ? std::move(seams.log) : std::function<void(const std::string&)>(platform::log)),
      timers(clock) {
    // A key the page never played holds no host note back.
    for (auto& at : uiKeyMs) at.store(-std::numeric_limits<double>::infinity(), std::memory_order_relaxed);
    // Set before chooseTransport(), which may append the simulated suffix to it.
    model.host = shell.hostName();
    chooseTransport(initImage, simulate, seams);
    session = std::make_unique<DeviceSession>(model, *transport, static_cast<Host&>(*this),
                                              [this] { notifyModelChanged(); });
    if (!initImage.empty()) session->setInitImage(initImage);
    if (seams.passwordCheck) session->setPasswordCheck(std::move(seams.passwordCheck));
    // The sender thread reads transport, so it starts only after that pointer has been set.
    midiThread = std::thread([this] { sendHostMidi(); });
    post([this] {
        if (transport) transport->rescan();
    });
}

// A non-empty text selects the simulator, and one with a dot also sets its firmware version: "1"
// keeps the simulator's own version, "1.10" replaces it.
void Instance::chooseTransport(const std::vector<uint8_t>& initImage, const std::string& simulate, const Seams& seams) {
    std::unique_ptr<Transport> chosen;
    if (!simulate.empty()) {
        auto sim = std::make_unique<SimulatedTransport>(static_cast<Host&>(*this));
        sim->setImage(initImage);
        if (simulate.find('.') != std::string::npos) sim->firmwareVersion = simulate;
        simulated = true;
        model.host += simulatedSuffix;
        chosen = std::move(sim);
    } else {
        chosen = std::make_unique<RtMidiTransport>(poster(), seams.midiApi);
    }
    transport = seams.wrapTransport ? seams.wrapTransport(std::move(chosen), *this) : std::move(chosen);
}

// The order matters: alive turns false first so that fetch completions still queued do nothing,
// the sender thread is joined before the transport it sends through goes, and the session goes
// before the transport it was built on.
Instance::~Instance() {
    *alive = false;
    stopHostMidi();
    session.reset();
    transport.reset();
    timers.clear();
    postQueue->close();
}

int Instance::callAfter(int milliseconds, std::function<void()> fn) {
    return timers.add(milliseconds, std::move(fn));
}

void Instance::cancel(int id) { timers.cancel(id); }

void Instance::log(const std::string& text) { logger(text); }

double Instance::nowMs() { return clock(); }

// The completion is posted to the main thread and holds the queue and the alive flag by shared
// pointer, so it can arrive after the Instance has gone.
Host::StopFetch Instance::fetch(const std::string& address, const downloads::Limit& limit, FetchDone done) {
    auto stopped = std::make_shared<bool>(false);
    auto stop = platform::fetch(address, {limit.maxBytes, limit.timeoutMs},
                                [queue = postQueue, alive = alive, stopped, done = std::move(done)](
                                    bool ok, std::vector<uint8_t> body, std::string error) mutable {
                                    queue->post([alive = std::move(alive), stopped, done = std::move(done), ok,
                                                 body = std::move(body), error = std::move(error)] {
                                        // Checked when the closure runs, not when it is posted: a
                                        // stop or the destructor may come in between.
                                        if (*alive && !*stopped && done) done(ok, body, error);
                                    });
                                });
    // Main thread only, as is the posted completion that reads the flag.
    return [stopped, stop] {
        *stopped = true;
        stop();
    };
}

Usb* Instance::usb() { return shell.usb(); }

void Instance::post(std::function<void()> fn) { postQueue->post(std::move(fn)); }

// Captures the queue rather than this, so a poster may outlive the Instance.
Poster Instance::poster() {
    return [queue = postQueue](std::function<void()> fn) { queue->post(std::move(fn)); };
}

void Instance::tick() {
    runMainStep(*postQueue, timers, [this](double now) {
        rescanWhenDue(now);
        // The host parameters are brought in line once, after this tick's moves are read: a
        // transport or target change before them would otherwise write the model's old values
        // over the moves.
        holdHostSync = true;
        // A changed transport calls notifyModelChanged(), which under the hold only marks a sync
        // as owed; releaseHostSync() then does a single one for it and the moves together.
        takeHostTransport();
        readHostMoves();
        releaseHostSync();
        // Comes after the moves, so changes they made to the model go out in the same tick.
        if (modelDirty) pushModel();
    });
}

void Instance::rescanWhenDue(double now) {
    // The difference must exceed 1000 ms: after a rescan at 5000, a tick at 6000 does nothing and
    // one at 6005 rescans.
    if (now - lastRescanMs <= rescanEveryMs) return;
    lastRescanMs = now;
    if (transport) transport->rescan();
}

}  // namespace orvel6

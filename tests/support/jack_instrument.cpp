/*
 * Plays the simulated instrument over two virtual JACK MIDI ports. Raw input comes in on RtMidi's
 * callback thread, which stores it for the test and posts it to the loop thread, where `deliver`
 * turns it into calls on `sim`. What `sim` answers comes back through the listener callbacks, is
 * encoded as MIDI bytes and leaves through `send`. Once the loop runs, `sim`, the timers and the
 * bank bytes belong to its thread, while `messages` is shared with the test under `mutex`.
 */
#include "support/jack_instrument.h"

#include <rtmidi/RtMidi.h>

#include <chrono>

#include "protocol/sysex.h"
#include "transport/simulated_transport.h"

namespace orvel6 {
namespace {

using namespace std::chrono_literals;

constexpr const char* clientName = "ORVEL 6 test instrument";

void ignoreError(RtMidiError::Type, const std::string&, void*) {}

double steadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

JackInstrument::JackInstrument(const std::vector<uint8_t>& initImage) : timers(steadyMs) {
    sim = std::make_unique<SimulatedTransport>(static_cast<Host&>(*this));
    sim->setImage(initImage);
    sim->listeners.push_back(this);
    try {
        out = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, clientName);
        in = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, clientName, 1024);
        out->setErrorCallback(ignoreError);
        in->setErrorCallback(ignoreError);
        // Lets SysEx through, which RtMidi drops by default, and keeps timing and active sensing
        // out of `messages`.
        in->ignoreTypes(false, true, true);
        in->setCallback(&JackInstrument::onMessage, this);
        out->openVirtualPort("ORVEL 6 MIDI out");
        in->openVirtualPort("ORVEL 6 MIDI in");
        portsOpen = true;
    } catch (const RtMidiError&) {
        portsOpen = false;
    }
    // Posted, not called, so that the scan and the callbacks it causes run on the loop thread,
    // which starts last, when the members it uses are set up.
    posts.post([this] { sim->rescan(); });
    loop = std::thread([this] { run(); });
}

// Joining first leaves this thread as the sole user of `sim`. The listeners go before `sim`, so
// its destruction sends nothing to the port, and `timers` outlives it in case it still cancels
// one.
JackInstrument::~JackInstrument() {
    stopping = true;
    loop.join();
    // No delivery after this; what was posted meanwhile is dropped unrun.
    if (in) in->closePort();
    in.reset();
    posts.close();
    sim->listeners.clear();
    sim.reset();
    timers.clear();
    if (out) out->closePort();
}

void JackInstrument::run() {
    while (!stopping) {
        runMainStep(posts, timers);
        std::this_thread::sleep_for(1ms);
    }
}

int JackInstrument::callAfter(int milliseconds, std::function<void()> fn) { return timers.add(milliseconds, std::move(fn)); }

void JackInstrument::cancel(int id) { timers.cancel(id); }

double JackInstrument::nowMs() { return steadyMs(); }

Host::StopFetch JackInstrument::fetch(const std::string&, const downloads::Limit&, FetchDone done) {
    // Answered from a later loop step, so the caller has its StopFetch before `done` runs.
    posts.post([done = std::move(done)] { done(false, {}, "no connection"); });
    return {};
}

void JackInstrument::onMessage(double, std::vector<unsigned char>* message, void* self) {
    auto* t = static_cast<JackInstrument*>(self);
    Message m(message->begin(), message->end());
    {
        std::lock_guard<std::mutex> lock(t->mutex);
        t->messages.push_back(m);
    }
    t->arrived.notify_all();
    // The vector belongs to RtMidi, so the post carries a copy of its own.
    t->posts.post([t, m = std::move(m)] { t->deliver(m); });
}

// On the instrument's thread: what the configurator sent, handed to the simulated instrument
// as its transport would have.
void JackInstrument::deliver(const Message& m) {
    if (m.empty()) return;
    const uint8_t status = m[0];
    if (status == 0xF0) {
        if (m.size() < 2 || m.back() != 0xF7) return;
        // Strips F0 and F7: a 10-byte message passes bytes 1 to 8. The size check above keeps a
        // lone F0 from giving a negative length.
        if (auto f = sysex::parseFrame(m.data() + 1, int(m.size()) - 2)) sim->sendSysEx(f->cmd, f->a, f->b, f->c, f->payload);
        return;
    }
    const int channel = (status & 0x0F) + 1;
    const size_t ch = size_t(status & 0x0F);
    switch (status & 0xF0) {
    case 0xB0:
        if (m.size() < 3) return;
        // Bank bytes are held back, not forwarded, and stay in force for later program changes on
        // that channel.
        if (m[1] == 0) {
            bank[ch] = m[2];
        } else if (m[1] == 32) {
            sub[ch] = m[2];
        } else {
            sim->sendControlChange(channel, m[1], m[2]);
        }
        return;
    case 0xC0:
        if (m.size() >= 2) sim->sendProgramChange(channel, bank[ch], sub[ch], m[1]);
        return;
    case 0x80:
    case 0x90:
        if (m.size() >= 3) sim->sendNote(channel, m[1], m[2], (status & 0xF0) == 0x90 && m[2] > 0);
        // A note-on with velocity 0 is a release: 90 3C 00 gives false.
        return;
    default:
        return;
    }
}

void JackInstrument::send(const Message& m) {
    // `out` can be null only while `portsOpen` is false, so this check also guards the pointer.
    if (!portsOpen) return;
    try {
        out->sendMessage(&m);
    } catch (const RtMidiError&) {
    }
}

void JackInstrument::controlChange(int channel, int cc, int value) {
    // Channels count from 1 here and from 0 on the wire: channel 16 gives BF.
    send({uint8_t(0xB0 | ((channel - 1) & 0x0F)), uint8_t(cc & 0x7F), uint8_t(value & 0x7F)});
}

void JackInstrument::programChange(int channel, int program) {
    send({uint8_t(0xC0 | ((channel - 1) & 0x0F)), uint8_t(program & 0x7F)});
}

void JackInstrument::sysExReceived(const sysex::Frame& f) {
    Message m{0xF0};
    const auto body = sysex::buildFrame(f.cmd, f.a, f.b, f.c, f.payload);
    m.insert(m.end(), body.begin(), body.end());
    m.push_back(0xF7);
    send(m);
}

std::vector<JackInstrument::Message> JackInstrument::received() {
    std::lock_guard<std::mutex> lock(mutex);
    return messages;
}

// `done` runs with `mutex` held, so it must not call received(), which would lock it again.
// Messages that came before the call count too.
bool JackInstrument::waitFor(const std::function<bool(const std::vector<Message>&)>& done) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, 30s, [&] { return done(messages); });
}

}  // namespace orvel6

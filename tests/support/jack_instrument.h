// The simulated instrument's logic on a pair of JACK MIDI ports ("ORVEL 6 MIDI in" and
// "ORVEL 6 MIDI out", in a client of the test's own), for end-to-end tests of the real MIDI path
// on the tests' private JACK server. The instrument runs on a thread of its own, on the steady
// clock; whatever arrives is also kept raw, so tests can see channel messages that the simulated
// instrument itself ignores. Chunked uploads are not gathered: single frames only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/host.h"
#include "transport/post_queue.h"
#include "transport/timer_queue.h"
#include "transport/transport.h"

class RtMidiIn;
class RtMidiOut;

namespace orvel6 {

class SimulatedTransport;

class JackInstrument : private Host, private Transport::Listener {
public:
    using Message = std::vector<uint8_t>;

    // Needs the JACK server to be running (JACK_DEFAULT_SERVER set); `initImage` as for
    // SimulatedTransport::setImage. ready() tells whether the ports exist.
    explicit JackInstrument(const std::vector<uint8_t>& initImage);
    ~JackInstrument() override;

    JackInstrument(const JackInstrument&) = delete;
    JackInstrument& operator=(const JackInstrument&) = delete;

    bool ready() const { return portsOpen; }
    // Every message that arrived so far, raw, in order.
    std::vector<Message> received();
    // Waits (up to half a minute) until `done` holds for what arrived so far.
    bool waitFor(const std::function<bool(const std::vector<Message>&)>& done);

private:
    // Host, for the simulated instrument, on the instrument's own thread.
    int callAfter(int milliseconds, std::function<void()> fn) override;
    void cancel(int id) override;
    void log(const std::string&) override {}
    double nowMs() override;
    StopFetch fetch(const std::string&, const downloads::Limit&, FetchDone done) override;
    Usb* usb() override { return nullptr; }

    // Listener of the simulated instrument: what it says goes out on the port.
    void portChanged(bool, const std::string&) override {}
    void controlChange(int channel, int cc, int value) override;
    void programChange(int channel, int program) override;
    void sysExReceived(const sysex::Frame& frame) override;

    static void onMessage(double, std::vector<unsigned char>* message, void* self);
    void deliver(const Message& m);
    void send(const Message& m);
    void run();

    TimerQueue timers;
    PostQueue posts;
    std::unique_ptr<SimulatedTransport> sim;
    std::unique_ptr<RtMidiOut> out;
    std::unique_ptr<RtMidiIn> in;
    bool portsOpen = false;
    // Bank select and its low byte per channel, for the program change that follows them.
    int bank[16] = {};
    int sub[16] = {};

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Message> messages;

    std::atomic<bool> stopping{false};
    std::thread loop;
};

}  // namespace orvel6

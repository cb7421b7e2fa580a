/*
 * Keeps one pair of MIDI ports open and moves messages between the main thread, the library's
 * input thread and the pacer. rescan() opens or closes the pair and gives each opening a new link
 * number. Direct sends go to the output at once, while paced frames queue with their link number
 * and leave from pacerThread. Incoming messages collect in rxQueue until a posted drain() turns
 * the batch into listener calls. Each of the three mutexes guards one of these paths; no two are
 * held together, and none is held while listeners run.
 */
#include "transport/rtmidi_transport.h"

#include <algorithm>
#include <chrono>

namespace orvel6 {
namespace {

// Must stay in lower case, because isInstrumentPort() searches for it in a lowered name: "Orvel 6
// MIDI 1" matches only this way.
constexpr const char* productName = "orvel 6";

std::string lowered(std::string s) {
    for (char& ch : s) {
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    }
    return s;
}

// Channels 1..16 become the low four bits, so base 0xB0 with channel 10 gives 0xB9. The mask makes
// other channels wrap (17 acts as 1) instead of changing the message type.
uint8_t statusByte(int base, int channel) { return uint8_t(base | ((channel - 1) & 0x0F)); }
uint8_t data7(int value) { return uint8_t(value & 0x7F); }

// buildFrame() returns the frame without the SysEx start and end bytes; they are added here, and
// drain() takes them off again on the way in.
std::vector<uint8_t> sysExMessage(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c,
                                  const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> body = sysex::buildFrame(cmd, a, b, c, payload);
    std::vector<uint8_t> message;
    message.reserve(body.size() + 2);
    message.push_back(0xF0);
    message.insert(message.end(), body.begin(), body.end());
    message.push_back(0xF7);
    return message;
}

int findPort(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (RtMidiTransport::isInstrumentPort(names[i])) return int(i);
    }
    return -1;
}

}  // namespace

bool RtMidiTransport::isInstrumentPort(const std::string& name) {
    std::string l = lowered(name);
    // Every port this program opens lives in a client named after it (JACK may add a suffix).
    if (l.rfind(lowered(midiClientName), 0) == 0) return false;
    return l.find(productName) != std::string::npos;
}

RtMidiTransport::RtMidiTransport(Poster p, MidiApi api)
    : RtMidiTransport(std::move(p), makeRtMidiBackend(api)) {}

RtMidiTransport::RtMidiTransport(Poster p, std::unique_ptr<MidiBackend> b)
    : post(std::move(p)), backend(std::move(b)) {
    // The pacer starts in the constructor body, when the mutex, queue and flags it uses already
    // exist.
    pacerThread = std::thread([this] { pacer(); });
}

// Clearing alive first turns any drain() still waiting in the poster into a no-op. The stop flag
// is set under pacedMutex so the pacer cannot miss it between its test and its wait, and the pacer
// is joined before the rest is torn down.
RtMidiTransport::~RtMidiTransport() {
    *alive = false;
    {
        std::lock_guard<std::mutex> lock(pacedMutex);
        stopping = true;
    }
    pacedCv.notify_all();
    pacerThread.join();
    close();
}

void RtMidiTransport::close() {
    // The input goes first: its destruction ends the library's input thread.
    input.reset();
    {
        std::lock_guard<std::mutex> lock(outMutex);
        output.reset();
        outputLink = 0;
    }
    {
        std::lock_guard<std::mutex> lock(pacedMutex);
        // This discards waiting frames. One the pacer has already taken is stopped by its link
        // number: after a reopening, a frame for link 3 no longer matches outputLink 4.
        paced.clear();
        ++closings;
    }
    pacedCv.notify_all();
    connected = false;
    link = 0;
}

// On failure the input may already be open, so the caller must call close(). The link number is
// used up only when both ports have opened.
bool RtMidiTransport::openPair(int inputIndex, int outputIndex) {
    input = backend->openInput(inputIndex, [this](const std::vector<uint8_t>& m) { received(m); });
    if (!input) return false;
    std::unique_ptr<MidiOutputPort> out = backend->openOutput(outputIndex);
    if (!out) return false;
    link = ++lastLink;
    std::lock_guard<std::mutex> lock(outMutex);
    output = std::move(out);
    outputLink = link;
    return true;
}

void RtMidiTransport::rescan() {
    if (!backend) return;
    const std::vector<std::string> inputs = backend->inputNames();
    const int inputIndex = findPort(inputs);
    const int outputIndex = findPort(backend->outputNames());
    // Remembered here because close() clears connected; it decides whether listeners hear of a
    // lost connection.
    const bool wasOpen = connected;

    if (inputIndex < 0 || outputIndex < 0) {
        if (!wasOpen) return;
        close();
        port.clear();
        notifyListeners([](Listener& l) { l.portChanged(false, ""); });
        return;
    }
    const std::string& name = inputs[size_t(inputIndex)];
    if (connected && name == port) return;

    close();
    if (!openPair(inputIndex, outputIndex)) {
        close();
        // A link that was open and could not be reopened is gone: say so rather than leave a ghost.
        if (wasOpen) {
            port.clear();
            notifyListeners([](Listener& l) { l.portChanged(false, ""); });
        }
        return;
    }
    connected = true;
    port = name;
    notifyListeners([this](Listener& l) { l.portChanged(true, port); });
}

void RtMidiTransport::send(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(outMutex);
    if (output) output->send(bytes);
}

// The link test and the send share one lock, so close() cannot replace the output between them.
void RtMidiTransport::sendOnLink(const std::vector<uint8_t>& bytes, uint64_t forLink) {
    std::lock_guard<std::mutex> lock(outMutex);
    if (output && outputLink == forLink) output->send(bytes);
}

void RtMidiTransport::sendControlChange(int channel, int cc, int value) {
    send({statusByte(0xB0, channel), data7(cc), data7(value)});
}

// The order matters: a receiver keeps the bank from controllers 0 and 32 and applies it when the
// program change arrives.
void RtMidiTransport::sendProgramChange(int channel, int bank, int sub, int program) {
    send({statusByte(0xB0, channel), 0, data7(bank)});
    send({statusByte(0xB0, channel), 32, data7(sub)});
    send({statusByte(0xC0, channel), data7(program)});
}

void RtMidiTransport::sendNote(int channel, int note, int velocity, bool on) {
    if (on) {
        // A note-on with velocity 0 means note-off in MIDI, so the velocity is raised to at least
        // 1.
        send({statusByte(0x90, channel), data7(note), uint8_t(std::clamp(velocity, 1, 127))});
    } else {
        send({statusByte(0x80, channel), data7(note), 0});
    }
}

void RtMidiTransport::sendRaw(const unsigned char* bytes, int length) {
    if (!bytes || length < 1 || length > 3) return;
    send(std::vector<uint8_t>(bytes, bytes + length));
}

void RtMidiTransport::sendPitchBend(int channel, int value) {
    int v = std::clamp(value, 0, 16383);
    // The low seven bits go first: the centre, 8192, is sent as 0x00, 0x40.
    send({statusByte(0xE0, channel), data7(v), uint8_t(v >> 7)});
}

void RtMidiTransport::sendSysEx(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c,
                                const std::vector<uint8_t>& payload) {
    send(sysExMessage(cmd, a, b, c, payload));
}

void RtMidiTransport::sendPaced(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c,
                                const std::vector<std::vector<uint8_t>>& payloads) {
    // With no link there is nobody to send to; queued frames would leave on the next link.
    if (!connected || payloads.empty()) return;
    {
        std::lock_guard<std::mutex> lock(pacedMutex);
        for (const auto& payload : payloads) paced.push_back({link, sysExMessage(cmd, a, b, c, payload)});
    }
    pacedCv.notify_all();
}

void RtMidiTransport::sendSystemReset() { send({0xFF}); }

size_t RtMidiTransport::droppedMessages() {
    std::lock_guard<std::mutex> lock(rxMutex);
    return rxDropped;
}

// Only the message that finds the queue empty posts a drain, so a burst of 100 costs one task.
// When a limit is reached the newest message is dropped and the queued ones stay.
void RtMidiTransport::received(const std::vector<uint8_t>& message) {
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(rxMutex);
        if (rxQueue.size() >= maxQueuedMessages || rxBytes + message.size() > maxQueuedBytes) {
            ++rxDropped;
            return;
        }
        wasEmpty = rxQueue.empty();
        rxQueue.push_back(message);
        rxBytes += message.size();
    }
    if (wasEmpty) {
        post([this, alive = alive] {
            if (*alive) drain();
        });
    }
}

void RtMidiTransport::drain() {
    std::vector<std::vector<uint8_t>> batch;
    {
        std::lock_guard<std::mutex> lock(rxMutex);
        // Swapping keeps the lock short and leaves the queue empty, so a message that arrives
        // while listeners run posts its own drain.
        batch.swap(rxQueue);
        rxBytes = 0;
    }
    for (const auto& m : batch) {
        if (m.empty()) continue;
        const uint8_t s = m[0];
        const int ch = (s & 0x0F) + 1;
        if (s >= 0xB0 && s <= 0xBF && m.size() >= 3) {
            notifyListeners([&](Listener& l) { l.controlChange(ch, m[1], m[2]); });
        } else if (s >= 0xC0 && s <= 0xCF && m.size() >= 2) {
            notifyListeners([&](Listener& l) { l.programChange(ch, m[1]); });
        } else if (s == 0xF0 && m.size() >= 2) {
            // Leaves out 0xF0 and, if present, the closing 0xF7: F0 01 02 F7 gives length 2, and
            // so does F0 01 02.
            const int length = int(m.size()) - (m.back() == 0xF7 ? 2 : 1);
            if (auto frame = sysex::parseFrame(m.data() + 1, length)) {
                notifyListeners([&](Listener& l) { l.sysExReceived(*frame); });
            }
        }
    }
}

void RtMidiTransport::pacer() {
    std::unique_lock<std::mutex> lock(pacedMutex);
    while (!stopping) {
        if (paced.empty()) {
            pacedCv.wait(lock);
            continue;
        }
        PacedFrame frame = std::move(paced.front());
        paced.pop_front();
        const int gap = pacingMs.load();
        // Read before the lock is released, so a close during the send already counts as a change
        // and the gap is skipped.
        const uint64_t closingsBefore = closings;
        lock.unlock();
        sendOnLink(frame.bytes, frame.link);
        lock.lock();
        if (gap > 0) {
            // A close or the destructor ends the gap early; nothing queued for that link remains.
            pacedCv.wait_for(lock, std::chrono::milliseconds(gap),
                             [&] { return stopping || closings != closingsBefore; });
        }
    }
}

}  // namespace orvel6

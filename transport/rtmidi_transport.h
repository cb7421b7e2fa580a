// The Transport over the operating system's MIDI ports: finds the instrument's input and output
// ports by name, sends from the main thread (and host MIDI from its own thread), sends paced
// SysEx from a pacer thread, and hands what arrives to the main thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/host.h"
#include "transport/midi_backend.h"
#include "transport/transport.h"

namespace orvel6 {

class RtMidiTransport : public Transport {
public:
    // Beyond these, incoming messages are dropped (and counted) until the main thread drains.
    static constexpr size_t maxQueuedMessages = 4096;
    static constexpr size_t maxQueuedBytes = size_t(1) << 20;

    explicit RtMidiTransport(Poster post, MidiApi api = MidiApi::automatic);
    // A null backend leaves the transport closed for its whole life.
    RtMidiTransport(Poster post, std::unique_ptr<MidiBackend> backend);
    ~RtMidiTransport() override;

    RtMidiTransport(const RtMidiTransport&) = delete;
    RtMidiTransport& operator=(const RtMidiTransport&) = delete;

    void rescan() override;
    bool isOpen() const override { return connected; }
    std::string portName() const override { return port; }
    void sendControlChange(int channel, int cc, int value) override;
    void sendProgramChange(int channel, int bank, int sub, int program) override;
    void sendNote(int channel, int note, int velocity, bool on) override;
    void sendRaw(const unsigned char* bytes, int length) override;
    void sendPitchBend(int channel, int value) override;
    void sendSysEx(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c,
                   const std::vector<uint8_t>& payload) override;
    void sendPaced(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c,
                   const std::vector<std::vector<uint8_t>>& payloads) override;
    void sendSystemReset() override;

    // Incoming messages dropped because the input queue was full.
    size_t droppedMessages();

    // The instrument's ports carry the product name in any case; this program's own never count.
    static bool isInstrumentPort(const std::string& name);

private:
    struct PacedFrame {
        uint64_t link;  // the pair it was queued for
        std::vector<uint8_t> bytes;
    };

    void close();
    bool openPair(int inputIndex, int outputIndex);
    void send(const std::vector<uint8_t>& bytes);
    void sendOnLink(const std::vector<uint8_t>& bytes, uint64_t forLink);
    void received(const std::vector<uint8_t>& message);
    void drain();
    void pacer();

    Poster post;
    std::unique_ptr<MidiBackend> backend;
    std::unique_ptr<MidiInputPort> input;
    bool connected = false;
    std::string port;
    uint64_t link = 0;  // main thread: id of the open pair, 0 while closed
    uint64_t lastLink = 0;

    std::mutex outMutex;
    std::unique_ptr<MidiOutputPort> output;  // under outMutex
    uint64_t outputLink = 0;                 // under outMutex

    std::mutex rxMutex;
    std::vector<std::vector<uint8_t>> rxQueue;
    size_t rxBytes = 0;
    size_t rxDropped = 0;

    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    std::mutex pacedMutex;
    std::condition_variable pacedCv;
    std::deque<PacedFrame> paced;
    uint64_t closings = 0;  // raised by every close, so the pacer stops waiting out a gap
    bool stopping = false;
    std::thread pacerThread;
};

}  // namespace orvel6

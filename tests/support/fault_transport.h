// A Transport for tests that sits between the code under test and another Transport (usually
// the simulated instrument): it passes everything on, records every message both ways with the
// host's time, and injects faults into SysEx frames by rule: drop, delay, repeat or rewrite,
// either way. It can also deliver a frame as if the instrument had sent it, fake a close and a
// reopen of the link, and hide the wrapped transport's port events.
//
//     FaultTransport link(host, simulated);          // the session is built on `link`
//     link.drop(In, command(Cmd::READ_SLOT), 2);     // the next two slot-dump frames are lost
//     link.delay(In, command(Cmd::GET_PRESET_LIST), 3000);
//     link.sentOf(Cmd::GET_VERSION)[0].atMs;         // when the session asked
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/commands.h"
#include "protocol/sysex.h"
#include "transport/host.h"
#include "transport/transport.h"

namespace orvel6::testing {

// Out: from the code under test to the instrument. In: from the instrument.
enum class Direction { Out, In };
inline constexpr Direction Out = Direction::Out;
inline constexpr Direction In = Direction::In;

using FrameMatch = std::function<bool(const sysex::Frame&)>;

// Frames of one command; of one command whose chunk prefix carries this chunk index.
FrameMatch command(protocol::Cmd cmd);
FrameMatch chunk(protocol::Cmd cmd, int index);
FrameMatch anyFrame();

class FaultTransport : public Transport {
public:
    enum class Action { None, Drop, Delay, Repeat, Rewrite };

    // What the code under test sent (recorded once, at the time of its call, whatever a rule
    // then did with it) or what it received (recorded at delivery, once per copy delivered;
    // frames that never got through are recorded where they were lost, with `dropped`).
    struct Record {
        enum class Kind { SysEx, ControlChange, ProgramChange, Note, PitchBend, Raw, SystemReset, Pacing, Port };
        double atMs = 0;
        Kind kind = Kind::SysEx;
        sysex::Frame frame;    // SysEx
        bool paced = false;    // a frame of a sendPaced batch
        // ControlChange: channel, cc, value. ProgramChange out: channel, program, with bank
        // and sub in `extra`; in: channel, program. Note: channel, note, velocity, `on`.
        // PitchBend: channel, value. Raw: the bytes in frame.payload. Pacing: value (ms).
        int channel = 0, number = 0, value = 0;
        std::vector<int> extra;
        bool on = false;
        std::string port;      // Port: the name given with an open
        bool dropped = false;  // a rule, a fake close or hidden port events swallowed it
        bool forged = false;   // delivered by forge*, never sent by the wrapped transport
        Action fault = Action::None;

        bool isFrame(protocol::Cmd cmd) const { return kind == Kind::SysEx && frame.cmd == protocol::number(cmd); }
        // One line such as "sysex 24 0 0 0 (0 bytes)", "cc 1 114 3", "open ORVEL 6 (simulated)",
        // with " dropped" or " forged" after it where so.
        std::string text() const;
    };

    // One fault: every frame of `direction` that `match` accepts, after the first `skip` of
    // them, gets `action`, `count` times (every: no end). Only the first rule with a use
    // left that matches a frame acts on it. The frames of a paced batch meet the rules one by
    // one; those that pass at once go on as one batch, delayed ones as batches of their own.
    struct Rule {
        static constexpr int every = -1;
        Direction direction = Out;
        FrameMatch match;
        Action action = Action::Drop;
        int count = 1;
        int skip = 0;
        int delayMs = 0;                             // Delay
        int copies = 1;                              // Repeat: copies besides the frame itself
        std::function<void(sysex::Frame&)> rewrite;  // Rewrite
        int hits = 0;                                // frames acted on so far

        // Lets the first n matching frames through untouched.
        Rule& after(int n) {
            skip = n;
            return *this;
        }
        bool spent() const { return count != every && hits >= count; }
    };

    FaultTransport(Host& host, Transport& wrapped);
    ~FaultTransport() override;
    FaultTransport(const FaultTransport&) = delete;
    FaultTransport& operator=(const FaultTransport&) = delete;

    // Rules; the reference stays valid for the decorator's life (to read hits, or call after).
    Rule& drop(Direction direction, FrameMatch match, int count = 1);
    Rule& delay(Direction direction, FrameMatch match, int ms, int count = 1);
    Rule& repeat(Direction direction, FrameMatch match, int copies = 1, int count = 1);
    Rule& rewrite(Direction direction, FrameMatch match, std::function<void(sysex::Frame&)> change, int count = 1);
    void clearRules() { rules.clear(); }

    // Delivers to the listeners as if the instrument had sent it, now or after `delayMs` (by a
    // host timer); nothing arrives while the link is closed. Not subject to the rules.
    void forge(const sysex::Frame& frame, int delayMs = 0);
    void forgeControlChange(int channel, int cc, int value);
    void forgeProgramChange(int channel, int program);

    // The listeners are told the link closed; until reopen, isOpen is false and every send and
    // every incoming message is dropped (and recorded so). Reopen tells them it opened again,
    // with the wrapped transport's port name, if the wrapped transport is open; else the
    // wrapped transport's own next open does.
    void fakeClose();
    void fakeReopen();
    // The wrapped transport's port events are not passed on while hidden (isOpen and portName
    // still tell the truth).
    void hidePortEvents(bool hide) { portEventsHidden = hide; }

    // Transport
    void rescan() override { wrapped.rescan(); }
    bool isOpen() const override { return !fakeClosed && wrapped.isOpen(); }
    std::string portName() const override { return fakeClosed ? std::string() : wrapped.portName(); }
    void sendControlChange(int channel, int cc, int value) override;
    void sendProgramChange(int channel, int bank, int sub, int program) override;
    void sendNote(int channel, int note, int velocity, bool on) override;
    void sendRaw(const unsigned char* bytes, int length) override;
    void sendPitchBend(int channel, int value) override;
    void sendSysEx(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, const std::vector<uint8_t>& payload) override;
    void setPacing(int ms) override;
    void sendPaced(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c,
                   const std::vector<std::vector<uint8_t>>& payloads) override;
    void sendSystemReset() override;

    // The records, oldest first.
    std::vector<Record> sent;
    std::vector<Record> received;
    // The SysEx records of one command.
    std::vector<Record> sentOf(protocol::Cmd cmd) const;
    std::vector<Record> receivedOf(protocol::Cmd cmd) const;
    // Record::text of every record, for exact comparisons of sequences.
    static std::vector<std::string> texts(const std::vector<Record>& records);
    void clearRecords() {
        sent.clear();
        received.clear();
    }

private:
    struct Timed {
        int delayMs;
        sysex::Frame frame;
    };
    class Inner : public Listener {
    public:
        explicit Inner(FaultTransport& owner) : owner(owner) {}
        void portChanged(bool open, const std::string& name) override { owner.wrappedPortChanged(open, name); }
        void controlChange(int channel, int cc, int value) override { owner.passControlChange(channel, cc, value, false); }
        void programChange(int channel, int program) override { owner.passProgramChange(channel, program, false); }
        void sysExReceived(const sysex::Frame& frame) override { owner.arrived(frame); }
        FaultTransport& owner;
    };

    Rule& addRule(Rule rule);
    std::vector<Timed> apply(Direction direction, const sysex::Frame& frame, Action& fault);
    Record& record(std::vector<Record>& into, Record r);
    // Records an outgoing channel message; false (and recorded dropped) while fake-closed.
    bool passOut(Record r);
    void later(int ms, std::function<void()> fn);
    void arrived(const sysex::Frame& frame);
    void deliver(const sysex::Frame& frame, Action fault, bool forged);
    void passControlChange(int channel, int cc, int value, bool forged);
    void passProgramChange(int channel, int program, bool forged);
    void wrappedPortChanged(bool open, const std::string& name);

    Host& host;
    Transport& wrapped;
    Inner inner{*this};
    std::deque<Rule> rules;
    bool fakeClosed = false;
    bool portEventsHidden = false;
    // Held weakly by delayed deliveries and sends, so none runs after the decorator is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace orvel6::testing

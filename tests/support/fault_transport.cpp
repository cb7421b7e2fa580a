/*
 * Relays traffic between the code under test and a wrapped Transport, logs it, and lets test rules
 * alter the SysEx frames on the way. An outgoing frame is logged in `sent` and run through
 * apply(), and what comes out goes to the wrapped transport at once or from a host timer. Incoming
 * events enter through `inner`; SysEx frames meet the same rules, and deliver() logs them in
 * `received` just before the listeners hear them. Both ways look at `fakeClosed` again when a
 * delayed frame falls due, so a link closed in the meantime still swallows it.
 */
#include "support/fault_transport.h"

#include <algorithm>
#include <utility>

namespace orvel6::testing {

using Kind = FaultTransport::Record::Kind;

FrameMatch command(protocol::Cmd cmd) {
    return [n = protocol::number(cmd)](const sysex::Frame& f) { return f.cmd == n; };
}

// The index is read from two 7-bit bytes, low one first: a payload starting 05 01 gives 5 + 1 *
// 128 = 133. The size test comes first, so a shorter frame is no match and is never read past its
// end.
FrameMatch chunk(protocol::Cmd cmd, int index) {
    return [n = protocol::number(cmd), index](const sysex::Frame& f) {
        return f.cmd == n && f.payload.size() >= 2 && (f.payload[0] & 0x7F) + (f.payload[1] & 0x7F) * 128 == index;
    };
}

FrameMatch anyFrame() {
    return [](const sysex::Frame&) { return true; };
}

// Only the payload's size is shown, so a rewritten data byte leaves the line unchanged. Of the
// faults, only a drop shows here; delay, repeat and rewrite are told by the `fault` field.
std::string FaultTransport::Record::text() const {
    const auto s = [](int v) { return std::to_string(v); };
    std::string t;
    switch (kind) {
        case Kind::SysEx:
            t = std::string(paced ? "paced " : "sysex ") + s(frame.cmd) + " " + s(frame.a) + " " + s(frame.b) + " " +
                s(frame.c) + " (" + s(int(frame.payload.size())) + " bytes)";
            break;
        case Kind::ControlChange: t = "cc " + s(channel) + " " + s(number) + " " + s(value); break;
        case Kind::ProgramChange:
            t = "pc " + s(channel);
            // Outgoing records hold bank and sub here, incoming ones nothing: "pc 1 0 2 5" against
            // "pc 1 5".
            for (int e : extra) t += " " + s(e);
            t += " " + s(number);
            break;
        case Kind::Note: t = std::string(on ? "note on " : "note off ") + s(channel) + " " + s(number) + " " + s(value); break;
        case Kind::PitchBend: t = "bend " + s(channel) + " " + s(value); break;
        case Kind::Raw: t = "raw (" + s(int(frame.payload.size())) + " bytes)"; break;
        case Kind::SystemReset: t = "reset"; break;
        case Kind::Pacing: t = "pacing " + s(value); break;
        case Kind::Port: t = on ? "open " + port : "closed"; break;
    }
    if (dropped) t += " dropped";
    if (forged) t += " forged";
    return t;
}

// The pacing value is copied straight into the field, so that building the decorator neither logs
// a Pacing record nor calls the wrapped transport. From here on the wrapped transport holds a
// pointer to `inner`, so it must outlive this object.
FaultTransport::FaultTransport(Host& h, Transport& w) : host(h), wrapped(w) {
    pacingMs = wrapped.pacingMs.load();
    wrapped.listeners.push_back(&inner);
}

FaultTransport::~FaultTransport() { std::erase(wrapped.listeners, &inner); }

// --- rules ---

FaultTransport::Rule& FaultTransport::addRule(Rule rule) {
    // Callers keep the returned reference; a deque leaves it valid when more rules are pushed at
    // the end, where a vector could move them.
    rules.push_back(std::move(rule));
    return rules.back();
}

FaultTransport::Rule& FaultTransport::drop(Direction direction, FrameMatch match, int count) {
    return addRule({.direction = direction, .match = std::move(match), .action = Action::Drop, .count = count});
}

FaultTransport::Rule& FaultTransport::delay(Direction direction, FrameMatch match, int ms, int count) {
    return addRule(
        {.direction = direction, .match = std::move(match), .action = Action::Delay, .count = count, .delayMs = ms});
}

FaultTransport::Rule& FaultTransport::repeat(Direction direction, FrameMatch match, int copies, int count) {
    return addRule(
        {.direction = direction, .match = std::move(match), .action = Action::Repeat, .count = count, .copies = copies});
}

FaultTransport::Rule& FaultTransport::rewrite(Direction direction, FrameMatch match,
                                              std::function<void(sysex::Frame&)> change, int count) {
    return addRule({.direction = direction,
                    .match = std::move(match),
                    .action = Action::Rewrite,
                    .count = count,
                    .rewrite = std::move(change)});
}

// Returns the frames to pass on, each with its delay: none for a drop, several for a repeat, the
// frame itself when no rule acts. Rules are tried in the order they were added, and `fault` tells
// the caller which action was taken, for its record.
std::vector<FaultTransport::Timed> FaultTransport::apply(Direction direction, const sysex::Frame& frame,
                                                         Action& fault) {
    fault = Action::None;
    for (Rule& rule : rules) {
        // A spent rule is passed over, so two drops of one frame each for the same command take
        // the first and then the second such frame.
        if (rule.direction != direction || rule.spent() || !rule.match(frame)) continue;
        // With skip 2 and count 1, the first two matching frames bring skip to 0 and the third is
        // hit. A skipped frame is still offered to the rules after this one.
        if (rule.skip > 0) {
            --rule.skip;
            continue;
        }
        ++rule.hits;
        fault = rule.action;
        switch (rule.action) {
            case Action::Drop: return {};
            case Action::Delay: return {{rule.delayMs, frame}};
            // One copy makes two frames in all; a negative number of copies counts as none, so the
            // frame itself still passes.
            case Action::Repeat: return std::vector<Timed>(size_t(1 + std::max(0, rule.copies)), Timed{0, frame});
            // The change is made to a copy. Outgoing records therefore keep the frame as the
            // caller sent it, while incoming ones, logged at delivery, show the changed frame.
            case Action::Rewrite: {
                sysex::Frame changed = frame;
                rule.rewrite(changed);
                return {{0, std::move(changed)}};
            }
            // Leaves only the switch: the hit is counted and the search goes on with the next
            // rule.
            case Action::None: break;
        }
    }
    return {{0, frame}};
}

// --- records and timers ---

FaultTransport::Record& FaultTransport::record(std::vector<Record>& into, Record r) {
    // The reference returned below holds only until the next record is added to the same vector,
    // so callers must finish with it before they send or notify.
    r.atMs = host.nowMs();
    into.push_back(std::move(r));
    return into.back();
}

void FaultTransport::later(int ms, std::function<void()> fn) {
    // The function usually captures `this`, so the token is tested before it is called; a timer
    // that fires after the destructor does nothing.
    host.callAfter(ms, [token = std::weak_ptr<bool>(alive), fn = std::move(fn)] {
        if (!token.expired()) fn();
    });
}

std::vector<FaultTransport::Record> FaultTransport::sentOf(protocol::Cmd cmd) const {
    std::vector<Record> out;
    std::copy_if(sent.begin(), sent.end(), std::back_inserter(out), [cmd](const Record& r) { return r.isFrame(cmd); });
    return out;
}

std::vector<FaultTransport::Record> FaultTransport::receivedOf(protocol::Cmd cmd) const {
    std::vector<Record> out;
    std::copy_if(received.begin(), received.end(), std::back_inserter(out),
                 [cmd](const Record& r) { return r.isFrame(cmd); });
    return out;
}

std::vector<std::string> FaultTransport::texts(const std::vector<Record>& records) {
    std::vector<std::string> out;
    for (const Record& r : records) out.push_back(r.text());
    return out;
}

// --- outgoing ---

bool FaultTransport::passOut(Record r) {
    // Logged before the caller forwards it, so a listener that runs during the wrapped send
    // already finds the message in `sent`.
    r.dropped = fakeClosed;
    record(sent, std::move(r));
    return !fakeClosed;
}

void FaultTransport::sendControlChange(int channel, int cc, int value) {
    if (passOut({.kind = Kind::ControlChange, .channel = channel, .number = cc, .value = value}))
        wrapped.sendControlChange(channel, cc, value);
}

void FaultTransport::sendProgramChange(int channel, int bank, int sub, int program) {
    if (passOut({.kind = Kind::ProgramChange, .channel = channel, .number = program, .extra = {bank, sub}}))
        wrapped.sendProgramChange(channel, bank, sub, program);
}

void FaultTransport::sendNote(int channel, int note, int velocity, bool on) {
    if (passOut({.kind = Kind::Note, .channel = channel, .number = note, .value = velocity, .on = on}))
        wrapped.sendNote(channel, note, velocity, on);
}

void FaultTransport::sendRaw(const unsigned char* bytes, int length) {
    Record raw{.kind = Kind::Raw};
    // A null pointer or a length of zero or less is logged as an empty payload, though the call is
    // still forwarded with the caller's own arguments.
    if (bytes && length > 0) raw.frame.payload.assign(bytes, bytes + length);
    if (passOut(std::move(raw))) wrapped.sendRaw(bytes, length);
}

void FaultTransport::sendPitchBend(int channel, int value) {
    if (passOut({.kind = Kind::PitchBend, .channel = channel, .value = value})) wrapped.sendPitchBend(channel, value);
}

void FaultTransport::sendSystemReset() {
    if (passOut({.kind = Kind::SystemReset})) wrapped.sendSystemReset();
}

// A setting rather than a message: it is kept here as well and reaches the wrapped transport even
// during a fake close.
void FaultTransport::setPacing(int ms) {
    Transport::setPacing(ms);
    record(sent, {.kind = Kind::Pacing, .value = ms});
    wrapped.setPacing(ms);
}

void FaultTransport::sendSysEx(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, const std::vector<uint8_t>& payload) {
    const sysex::Frame frame{cmd, a, b, c, payload};
    Action fault = Action::None;
    // While fake-closed the rules are not asked, so a lost link uses up neither their skips nor
    // their counts.
    const std::vector<Timed> out = fakeClosed ? std::vector<Timed>{} : apply(Out, frame, fault);
    // The index is kept because a send may lead to further sends that grow `sent`, which would
    // leave a reference dangling. For the same reason the record is filled in before the first
    // frame goes out.
    const size_t at = sent.size();
    Record& r = record(sent, {.kind = Kind::SysEx, .frame = frame});
    r.dropped = out.empty();
    r.fault = fault;
    for (const Timed& t : out) {
        auto send = [this, at, f = t.frame] {
            if (fakeClosed) {
                sent[at].dropped = true;
                return;
            }
            wrapped.sendSysEx(f.cmd, f.a, f.b, f.c, f.payload);
        };
        if (t.delayMs > 0) later(t.delayMs, std::move(send));
        else send();
    }
}

// Works in two passes: the first logs all the payloads and puts them through the rules, the second
// groups what is left into batches. Nothing is sent until every payload has its record.
void FaultTransport::sendPaced(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c,
                               const std::vector<std::vector<uint8_t>>& payloads) {
    // Each frame goes through the rules on its own; the frames that pass at once go on as one
    // batch, and delayed ones follow as batches of their own.
    struct Item {
        size_t recordAt;
        Timed timed;
    };
    std::vector<Item> items;
    for (const auto& payload : payloads) {
        const sysex::Frame frame{cmd, a, b, c, payload};
        Action fault = Action::None;
        const std::vector<Timed> out = fakeClosed ? std::vector<Timed>{} : apply(Out, frame, fault);
        const size_t at = sent.size();
        Record& r = record(sent, {.kind = Kind::SysEx, .frame = frame, .paced = true});
        r.dropped = out.empty();
        r.fault = fault;
        // Copies from a repeat stand next to their original and so join the same batch.
        for (const Timed& t : out) items.push_back({at, t});
    }
    for (size_t from = 0; from < items.size();) {
        const Timed& head = items[from].timed;
        size_t to = from;
        std::vector<std::vector<uint8_t>> batch;
        std::vector<size_t> recordsOfBatch;
        // A batch is a run of neighbours with equal delay and header, since one sendPaced call
        // carries a single header; a rewrite that changes it splits the run. Of five payloads with
        // the third delayed by 500 ms, 1-2 and 4-5 go at once as two batches and 3 follows alone.
        // The first item always equals the head, so each round moves on.
        while (to < items.size() && items[to].timed.delayMs == head.delayMs && items[to].timed.frame.cmd == head.frame.cmd &&
               items[to].timed.frame.a == head.frame.a && items[to].timed.frame.b == head.frame.b &&
               items[to].timed.frame.c == head.frame.c) {
            batch.push_back(items[to].timed.frame.payload);
            recordsOfBatch.push_back(items[to].recordAt);
            ++to;
        }
        auto send = [this, f = head.frame, batch = std::move(batch), recordsOfBatch = std::move(recordsOfBatch)] {
            if (fakeClosed) {
                // The whole batch is lost together when the link was closed before its turn.
                for (size_t at : recordsOfBatch) sent[at].dropped = true;
                return;
            }
            wrapped.sendPaced(f.cmd, f.a, f.b, f.c, batch);
        };
        if (head.delayMs > 0) later(head.delayMs, std::move(send));
        else send();
        from = to;
    }
}

// --- incoming ---

void FaultTransport::arrived(const sysex::Frame& frame) {
    if (fakeClosed) {
        record(received, {.kind = Kind::SysEx, .frame = frame, .dropped = true});
        return;
    }
    Action fault = Action::None;
    const std::vector<Timed> out = apply(In, frame, fault);
    // A dropped frame never reaches deliver(), which logs the others, so it is logged here.
    if (out.empty()) record(received, {.kind = Kind::SysEx, .frame = frame, .dropped = true, .fault = fault});
    for (const Timed& t : out) {
        if (t.delayMs > 0) later(t.delayMs, [this, f = t.frame, fault] { deliver(f, fault, false); });
        else deliver(t.frame, fault, false);
    }
}

void FaultTransport::deliver(const sysex::Frame& frame, Action fault, bool forged) {
    Record& r = record(received, {.kind = Kind::SysEx, .frame = frame, .forged = forged, .fault = fault});
    // Tested at delivery, since the link may have closed during a delay, or a listener may have
    // closed it on hearing an earlier copy. Set before the listeners run, because they may cause
    // more records and so invalidate `r`.
    r.dropped = fakeClosed;
    if (!fakeClosed) notifyListeners([&frame](Listener& l) { l.sysExReceived(frame); });
}

void FaultTransport::forge(const sysex::Frame& frame, int delayMs) {
    if (delayMs > 0) later(delayMs, [this, frame] { deliver(frame, Action::None, true); });
    else deliver(frame, Action::None, true);
}

void FaultTransport::forgeControlChange(int channel, int cc, int value) { passControlChange(channel, cc, value, true); }

void FaultTransport::forgeProgramChange(int channel, int program) { passProgramChange(channel, program, true); }

// Serves real and forged messages alike; the rules apply to SysEx frames only, so none is asked
// here.
void FaultTransport::passControlChange(int channel, int cc, int value, bool forged) {
    record(received, {.kind = Kind::ControlChange, .channel = channel, .number = cc, .value = value,
                      .dropped = fakeClosed, .forged = forged});
    if (!fakeClosed) notifyListeners([=](Listener& l) { l.controlChange(channel, cc, value); });
}

void FaultTransport::passProgramChange(int channel, int program, bool forged) {
    record(received,
           {.kind = Kind::ProgramChange, .channel = channel, .number = program, .dropped = fakeClosed, .forged = forged});
    if (!fakeClosed) notifyListeners([=](Listener& l) { l.programChange(channel, program); });
}

// --- port events ---

void FaultTransport::wrappedPortChanged(bool open, const std::string& name) {
    // An event held back here is logged but not kept for later, which is why fakeReopen() asks the
    // wrapped transport for its present state.
    const bool pass = !portEventsHidden && !fakeClosed;
    record(received, {.kind = Kind::Port, .on = open, .port = name, .dropped = !pass});
    if (pass) notifyListeners([open, &name](Listener& l) { l.portChanged(open, name); });
}

void FaultTransport::fakeClose() {
    if (fakeClosed) return;
    const bool wasOpen = wrapped.isOpen();
    // Set before the listeners are told, so that isOpen() is already false when they ask from
    // inside the callback.
    fakeClosed = true;
    if (!wasOpen) return;  // the listeners already know it is closed
    record(received, {.kind = Kind::Port, .on = false, .forged = true});
    notifyListeners([](Listener& l) { l.portChanged(false, std::string()); });
}

void FaultTransport::fakeReopen() {
    if (!fakeClosed) return;
    // Cleared first, so that sends made by listeners on hearing of the open link go through.
    fakeClosed = false;
    if (!wrapped.isOpen()) return;
    const std::string name = wrapped.portName();
    record(received, {.kind = Kind::Port, .on = true, .port = name, .forged = true});
    notifyListeners([&name](Listener& l) { l.portChanged(true, name); });
}

}  // namespace orvel6::testing

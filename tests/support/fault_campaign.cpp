/*
 * Drives a device session through a fixed series of library operations on a simulated instrument,
 * while a seeded generator disturbs the frames, takes the link away and slips in page gestures.
 * The session talks through a fault-injecting link, but the checks read the simulator directly, so
 * a verdict does not rest on what the session believes. Typically slots are prepared behind the
 * session's back, the session rereads its list, faults are armed, the gesture runs until things
 * are quiet, the faults end, and then the instrument is compared with what was asked. A difference
 * counts as lost when the status shown did not own up to it, and as falsely done when no error was
 * shown either. The phases share one instrument and one generator, so their order is part of what
 * a seed means.
 */
#include "support/fault_campaign.h"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "model/base64.h"
#include "protocol/manifest.h"
#include "protocol/slots.h"
#include "protocol/sysex.h"
#include "protocol/zip.h"
#include "session/device_session.h"
#include "support/fake_host.h"
#include "support/fault_transport.h"
#include "support/model_fixtures.h"
#include "support/run_quiet.h"
#include "transport/simulated_transport.h"
#include "../session/session_fixture.h"

namespace orvel6::testing {

using json = nlohmann::json;
using protocol::Cmd;

namespace {

constexpr int importFiles = 4;
// Longer than each of the four pauses below (at most 1000 ms), so such a pause inside an operation
// is too short to pass for its end.
constexpr double quietForMs = 1500;
// Twice the factory reset bound: a reset that overruns its bound is still followed to its end and
// measured, instead of being cut off at the bound.
constexpr double operationLimitMs = 400000;
// This pause and the three after it enter only the floors, the least time an operation can take.
// They must match the waits the operations really make, or the ratio printed by describe loses its
// meaning.
constexpr int quietPeriodMs = 500;
constexpr int restoreUploadDelayMs = 1000;
constexpr int restoreVersionDelayMs = 800;
constexpr int settingsSettleMs = 400;
// A factory reset whose instrument never answers or never returns must have ended by then.
constexpr double factoryResetBoundMs = 200000;

const char* actionName(FaultTransport::Action a) {
    switch (a) {
        case FaultTransport::Action::Drop: return "drop";
        case FaultTransport::Action::Delay: return "delay";
        case FaultTransport::Action::Repeat: return "repeat";
        case FaultTransport::Action::Rewrite: return "damage";
        default: return "none";
    }
}

// The instrument, the session on it, and a seeded source of faults.
class Campaign {
public:
    // The session is built on link, not on sim, so that its traffic passes the fault rules. Order
    // matters: the read-back is switched off before the rescan lets the session meet the
    // instrument, and the library is filled once the connection stands. The closing manifest
    // gesture is needed because store bypasses the session, which would otherwise work from an old
    // list. No rule is armed yet, so the setup runs undisturbed.
    Campaign(unsigned seed, const CampaignOptions& options) : rng(seed), options(options) {
        sim.setImage(fixtures::quietPreset(3, "Campaign").toDeflated());
        session = std::make_unique<DeviceSession>(model, link, host, [] {});
        if (options.skipReadBack) SessionProbe{*session}.skipReadBack();
        sim.rescan();
        host.advanceUntil([this] { return model.connection == 2; }, 5000);
        host.advance(1000);
        if (options.fullLibrary)
            for (int index = 0; index < protocol::slotCount; ++index)
                store(index, fixtures::quietPreset(2, "L" + std::to_string(index)));
        session->handleGesture({{"type", "manifest"}});
        runQuiet();
    }

    // The seed is only recorded here; the choices come from rng, which the constructor seeded, so
    // both must be given the same value. The factory reset stands between backup and restore so
    // that the restore has to bring back what the reset took away.
    CampaignRun run(unsigned seed) {
        CampaignRun out;
        out.seed = seed;
        out.operations.push_back(importPhase());
        out.operations.push_back(writePhase());
        for (auto& op : slotPhases()) out.operations.push_back(std::move(op));
        for (auto& op : moveAndSwapPhases()) out.operations.push_back(std::move(op));
        std::optional<std::vector<uint8_t>> archive;
        out.operations.push_back(backupPhase(archive));
        out.operations.push_back(factoryResetPhase());
        // Without an archive, not even from the clean second backup, the restore is left out and
        // the run holds nine operations instead of ten.
        if (archive) out.operations.push_back(restorePhase(*archive));
        // Moved out last: until the final endFaults, lines of this list are still being extended
        // through their index.
        out.faults = std::move(faults);
        out.rulesFired = rulesFired;
        return out;
    }

private:
    // Declaration order matters here: sim is built from host, and link from host and sim. The
    // session comes after the link, host and model it is given, so it is destroyed before them.
    FakeHost host;
    SimulatedTransport sim{host};
    FaultTransport link{host, sim};
    DeviceModel model;
    std::unique_ptr<DeviceSession> session;
    // One generator serves the whole run. An added or removed draw shifts what follows it, so a
    // seed then stands for a different run from that point on.
    std::mt19937 rng;
    CampaignOptions options;
    std::vector<std::string> faults;
    // The rules of the operation under way, with their lines in `faults`.
    std::vector<std::pair<FaultTransport::Rule*, size_t>> activeRules;
    int rulesFired = 0;
    // Set while a loss injected by injectFaults lasts. It keeps a second loss from starting on top
    // of the first and makes reopen harmless when the link is already back.
    bool linkDown = false;
    // Raised by endFaults. Link losses and gestures put on the clock carry the value they were
    // made under and do nothing once it has moved on, so a late one cannot strike the next
    // operation.
    unsigned phase = 0;
    // The link of the operation under way went down for good; it was busy then.
    bool staysDown = false;
    bool closedWhileRunning = false;
    // The page's gesture injected while the task ran: its kind, and what it met.
    std::string injected;
    bool cancelDelivered = false;
    bool secondBackup = false;
    bool secondBackupAnswered = false;
    // The tasks the quiet loop saw start and end, with the status each ended with.
    std::string seenTask;
    int taskStarts = 0;
    std::vector<std::string> endStatuses;
    // The instrument may stay silent with the port still open: the session need not be connected.
    bool portOpenSilent = false;
    // The last final status shown: a port change later clears one that is no error.
    std::string lastFinal;
    bool lastFinalError = false;

    // Both ends are included. The mapping from generator to range is left to the standard library,
    // so a seed may give other choices on another platform.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // Polled while the clock runs, and it does more than answer: it also records task changes and
    // the last final status. The status is taken at the first poll that sees the task change. A
    // task replaced directly by another counts as one end and one start: going from none to A, to
    // B, to none gives two starts and two end statuses.
    bool quiet() {
        if (model.libraryTask != seenTask) {
            if (seenTask.empty()) ++taskStarts;
            else endStatuses.push_back(model.libraryStatus);
            if (!seenTask.empty() && !model.libraryTask.empty()) ++taskStarts;
            seenTask = model.libraryTask;
        }
        // A text ending in an ellipsis is progress, so it is not kept. The error flag is compared
        // as well, since the same text may be shown first as a plain status and then as an error.
        if (!model.libraryStatus.empty() && !model.libraryStatus.ends_with("\u2026") &&
            (model.libraryStatus != lastFinal || model.libraryError != lastFinalError)) {
            lastFinal = model.libraryStatus;
            lastFinalError = model.libraryError;
        }
        // A loss for good cannot wait for a connection, or each such operation would run to its
        // limit. A passing loss gets no such allowance: the session must have connected again
        // before the operation counts as over.
        const bool connected = model.connection == 2 || (staysDown && linkDown) || portOpenSilent;
        return !model.libraryBusy && model.libraryTask.empty() && !model.readingPresetList && connected &&
               !model.factoryResetting;
    }
    // Narrower than the opposite of quiet(): a missing connection or a list being read does not
    // count as an operation under way, so a link lost at that time demands no error.
    bool running() const { return model.libraryBusy || !model.libraryTask.empty() || model.factoryResetting; }
    // True when the queue has been quiet for a while; the clock then stands where it began.
    bool runQuiet(double limitMs = operationLimitMs) {
        return advanceUntilQuiet(host, [this] { return quiet(); }, quietForMs, limitMs);
    }
    // Takes the quiet wait back off the clock, so that measured times cover the operation alone:
    // with the clock at 5700 ms the quiet began at 4200 ms.
    double quietAtMs() { return host.nowMs() - quietForMs; }

    // Read from the simulator, past the link and the session, so no fault can colour it. A list
    // that does not parse comes back empty.
    std::vector<manifest::Entry> instrumentList() const {
        std::string error;
        return manifest::parse(sim.manifestBytes(), error).value_or(std::vector<manifest::Entry>{});
    }
    std::optional<std::vector<uint8_t>> instrumentBytes(int index) const {
        const auto slot = *protocol::slotAt(index);
        const auto image = sim.slotImage(slot.bank, slot.sub, slot.num);
        if (!image) return std::nullopt;
        return image->toDeflated();
    }

    // A seeded mix of faults on the frames an operation uses, and maybe a link lost mid-task.
    void injectFaults(const std::string& name, const std::vector<Cmd>& commands, int spanMs) {
        // Returns before the first draw. A run without faults thus picks the same import slots as
        // the faulted run of its seed, but its later choices may differ.
        if (options.noFaults) return;
        const int rules = uniform(1, 3);
        for (int k = 0; k < rules; ++k) {
            const Cmd cmd = commands[size_t(uniform(0, int(commands.size()) - 1))];
            const Direction direction = uniform(0, 1) ? In : Out;
            const int count = uniform(1, 3);
            // The rule lets this many matching frames pass first. In an operation with only a few
            // such frames it may not strike at all; the line then ends with "fired 0".
            const int skip = uniform(0, 40);
            const int kind = uniform(0, 3);
            FaultTransport::Rule* rule = nullptr;
            std::string what;
            if (kind == 0) {
                rule = &link.drop(direction, command(cmd), count);
                what = "drop";
            } else if (kind == 1) {
                const int ms = uniform(200, 4000);
                rule = &link.delay(direction, command(cmd), ms, count);
                what = "delay " + std::to_string(ms) + " ms";
            } else if (kind == 2) {
                rule = &link.repeat(direction, command(cmd), 1, count);
                what = "repeat";
            } else {
                // Damage that a frame's checksum does not catch: its address, chunk header, length
                // or one of its data bytes.
                const int part = uniform(0, 3);
                const int at = uniform(0, 1 << 16);
                rule = &link.rewrite(direction, command(cmd), [part, at](sysex::Frame& f) {
                    // The address wraps within 0 to 5 (5 becomes 0), so the frame still names a
                    // bank, just the wrong one. This is how an upload can land in a slot nobody
                    // asked for, which unchangedBesides looks for.
                    if (part == 0) f.a = uint8_t((f.a + 1) % 6);
                    // Masked to seven bits, as SysEx data bytes must be: 127 becomes 0.
                    if (part == 1 && !f.payload.empty()) f.payload[0] = uint8_t((f.payload[0] + 1) & 0x7F);
                    if (part == 2 && f.payload.size() > 4) f.payload.resize(f.payload.size() / 2);
                    if (part == 3 && f.payload.size() > 4) {
                        // Picks a byte behind the first four. With a payload of 10 bytes and at =
                        // 27 this is 4 + 27 % 6 = 7. Flipping the lowest bit always changes the
                        // byte and keeps it within seven bits.
                        uint8_t& byte = f.payload[4 + size_t(at) % (f.payload.size() - 4)];
                        byte = uint8_t((byte ^ 0x01) & 0x7F);
                    }
                }, count);
                what = std::string("damage ") +
                       (part == 0 ? "address" : part == 1 ? "chunk index" : part == 2 ? "truncated" : "data byte");
            }
            rule->after(skip);
            // The size before the push is the index of the line added next. An index is kept
            // rather than a reference, because the vector may move its strings as it grows.
            activeRules.push_back({rule, faults.size()});
            faults.push_back(name + ": " + what + " " + (direction == In ? "in " : "out ") +
                             std::to_string(protocol::number(cmd)) + " x" + std::to_string(count) + " after " +
                             std::to_string(skip));
        }
        // Of ten equally likely values, three lose the link for a while, two lose it until the
        // operation has ended, and five leave it up.
        const int lost = uniform(0, 9);
        if (lost < 3) {
            const int at = uniform(50, 8000), back = uniform(500, 3000);
            faults.push_back(name + ": link lost at " + std::to_string(at) + " ms for " + std::to_string(back) + " ms");
            host.callAfter(at, [this, back, p = phase] {
                // Checked when the moment comes, not when it is planned: the operation may be over
                // by then, or the link already closed for another reason, such as a restarting
                // instrument.
                if (p != phase || linkDown || !link.isOpen()) return;
                linkDown = true;
                link.fakeClose();
                host.callAfter(back, [this] { reopen(); });
            });
        } else if (lost < 5) {
            // Down until the operation has ended: it must end with an error if it was under way.
            const int at = uniform(0, spanMs);
            const size_t line = faults.size();
            faults.push_back(name + ": link lost for good at " + std::to_string(at) + " ms");
            host.callAfter(at, [this, line, p = phase] {
                if (p != phase || linkDown || !link.isOpen()) return;
                // Must be read before fakeClose, since the session may end its task as soon as the
                // port goes.
                closedWhileRunning = running();
                faults[line] += closedWhileRunning ? ", while it ran" : ", after its end";
                linkDown = staysDown = true;
                link.fakeClose();
            });
        }
    }
    // One of the page's gestures at a seeded moment while the task runs.
    void injectGesture(const std::string& name, int spanMs) {
        // The page's gesture belongs to the faults too: noFaults turns it off, and otherwise half
        // the tasks get one.
        if (options.noFaults) return;
        if (uniform(0, 1) == 0) return;
        static const char* const kinds[] = {"manifest", "libraryCancel", "edit", "backup"};
        const int kind = uniform(0, 3);
        const int at = uniform(0, spanMs);
        const double f = 0.1 * uniform(1, 9);
        const size_t line = faults.size();
        faults.push_back(name + ": gesture \"" + kinds[kind] + "\" at " + std::to_string(at) + " ms");
        host.callAfter(at, [this, kind, f, line, p = phase] {
            if (p != phase) return;
            // The task may end before the drawn moment. A gesture sent then would start work of
            // its own instead of meeting a running task, so it is noted in the log and dropped.
            if (model.libraryTask.empty()) {
                faults[line] += ", after the task's end: not sent";
                return;
            }
            injected = kinds[kind];
            // Taken before the gesture so that a reply given within the call itself can be
            // recognised by a changed number.
            const int seq = model.libraryStatusSeq;
            if (kind == 0) session->handleGesture({{"type", "manifest"}});
            if (kind == 1) session->handleGesture({{"type", "libraryCancel"}});
            if (kind == 2) session->handleGesture({{"type", "setParam"}, {"id", "wave"}, {"f", f}});
            if (kind == 3) session->handleGesture({{"type", "backup"}, {"dosDate", 0x5A21}, {"dosTime", 0x0900}});
            // Notes only that the cancel was sent. Whether it took effect is judged in begin, by
            // the word "stopped" in the status, because the task may still finish first.
            cancelDelivered = kind == 1;
            if (kind == 3) {
                secondBackup = true;
                secondBackupAnswered = model.libraryStatusSeq != seq;
            }
        });
    }
    // Every task the operation started reached one final status; a second backup asked for
    // while a task ran was refused, made, or said not made.
    void checkFinalStatuses(CampaignOperation& op) {
        // quiet() counts a start for each task it sees appear and adds a status for each it sees
        // go, so unequal numbers mean that a task was still shown at the end.
        if (int(endStatuses.size()) != taskStarts) lose(op, "a task never reached a final status");
        for (const auto& status : endStatuses)
            if (status.empty() || status.ends_with("\u2026")) lose(op, "a task ended without a final status");
        // The second backup is accounted for in one of three ways: the status changed within the
        // gesture, a second task ran, or the final status mentions it. Only when none of these
        // holds was the request dropped without a word.
        if (secondBackup && !secondBackupAnswered && taskStarts < 2 &&
            op.status.find("backup asked for meanwhile") == std::string::npos)
            lose(op, "the second backup got no final status");
    }
    void reopen() {
        if (!linkDown) return;
        linkDown = false;
        link.fakeReopen();
    }
    // Faults end with the operation: the link comes back and the session settles.
    void endFaults() {
        // The phase is raised first so that events still on the clock are void before the link
        // comes back. staysDown is cleared before the wait, so quiet() again insists on a real
        // connection. begin has copied status and error by now, so what the session shows while
        // settling does not change the operation's verdict.
        ++phase;
        for (const auto& [rule, line] : activeRules) {
            faults[line] += ", fired " + std::to_string(rule->hits);
            rulesFired += rule->hits;
        }
        activeRules.clear();
        link.clearRules();
        staysDown = false;
        reopen();
        runQuiet();
    }

    // `spanMs`: about how long the operation runs, for the moments of faults and gestures; a
    // task (import, backup, restore) also meets one of the page's gestures.
    CampaignOperation begin(const std::string& name, const json& gesture, const std::vector<Cmd>& commands,
                            int spanMs = 8000, bool task = false) {
        CampaignOperation op;
        op.name = name;
        link.clearRecords();
        closedWhileRunning = cancelDelivered = secondBackup = secondBackupAnswered = false;
        injected.clear();
        taskStarts = 0;
        endStatuses.clear();
        seenTask = model.libraryTask;
        lastFinal.clear();
        lastFinalError = false;
        injectFaults(name, commands, spanMs);
        if (task) injectGesture(name, spanMs);
        const double start = host.nowMs();
        session->handleGesture(gesture);
        const bool ended = runQuiet();
        op.virtualMs = quietAtMs() - start;
        // The status may have been cleared by a port change before the quiet wait was over; the
        // last final one seen by quiet() then stands in, together with its own error flag.
        op.status = model.libraryStatus.empty() ? lastFinal : model.libraryStatus;
        // Running into the time limit counts as an error as well, so the checks that follow do not
        // also call the operation falsely done.
        op.error = (model.libraryStatus.empty() ? lastFinalError : model.libraryError) || !ended;
        op.during = injected;
        // A cancel that came too late leaves an ordinary final status, and the operation is then
        // held to its full result.
        op.cancelled = cancelDelivered && op.status.find("stopped") != std::string::npos;
        if (!ended) lose(op, "did not reach a final status");
        if (task) checkFinalStatuses(op);
        // Only a loss for good sets closedWhileRunning. After a passing loss the session may
        // connect again and finish honestly, so that case is left to the comparison of contents.
        if (closedWhileRunning && !op.error && !op.cancelled) {
            op.falselyDone = true;
            lose(op, "reported done although the link went down for good while it ran");
        }
        return op;
    }
    // The count and the findings grow together here, so lostSilently equals the number of lines
    // describe prints below the operation.
    static void lose(CampaignOperation& op, const std::string& what) {
        ++op.lostSilently;
        op.findings.push_back(what);
    }
    static std::string labelOf(int index) {
        const auto slot = *protocol::slotAt(index);
        return slotLabel(slot.bank, slot.sub, slot.num);
    }
    // An error names the slot, or says the task stopped (or names no slot at all: a failure
    // that ended it).
    static bool reported(const CampaignOperation& op, const std::string& what) {
        // A plain success message excuses nothing, even when it happens to name the slot. An error
        // that names only slot 1.2.3 does not cover slot 4.1.1, which then counts as lost in
        // silence; an error without any slot label is taken to speak for the whole operation.
        if (!op.error && !op.cancelled) return false;
        if (op.status.find(what) != std::string::npos) return true;
        // The search from position 0 with a match required there tests that the status begins with
        // these words.
        if (op.status.find("stopped") != std::string::npos || op.status.rfind("no ORVEL 6 connected", 0) == 0)
            return true;
        // Built once, as compiling a regular expression is slow and this runs for many slots. The
        // digits start at 1 because it looks for labels as shown to the user, not for the numbers
        // from 0 used inside.
        static const std::regex anySlot("[1-6]\\.[1-6]\\.[1-6]");
        return !std::regex_search(op.status, anySlot);
    }
    // A slot that does not hold what was asked: silent unless reported.
    static void missing(CampaignOperation& op, int index, const std::string& what) {
        // The finding is dropped when the status owned up to it. Otherwise it counts as lost, and
        // without an error also as falsely done.
        if (reported(op, labelOf(index))) return;
        if (!op.error) op.falselyDone = true;
        lose(op, labelOf(index) + " " + what);
    }
    // The slot holds the sound and texts of `image`.
    bool holds(int index, const PresetImage& image) const {
        const auto slot = *protocol::slotAt(index);
        const auto stored = sim.slotImage(slot.bank, slot.sub, slot.num);
        return stored && stored->sameSound(image) && stored->name == image.name &&
               stored->description == image.description && stored->author == image.author &&
               stored->category == image.category;
    }
    // Stores `image` in the slot behind the session's back.
    void store(int index, PresetImage image) {
        const auto slot = *protocol::slotAt(index);
        image.setSlot(slot);
        sim.sendPaced(protocol::number(Cmd::WRITE_SLOT), slot.bank, slot.sub, slot.num,
                      sysex::chunkImage(image.toDeflated()));
    }
    // Stores, behind the session's back, a preset of the same texts and another sound; returns it.
    PresetImage prefillSameTexts(int index, PresetImage image) {
        // Adding one within seven bits always gives another value (127 becomes 0), so the sound
        // surely differs while the texts stay the same. With equal texts, a name in the list
        // cannot pass for proof that an upload arrived; only holds(), which compares the sound,
        // can tell.
        image.groups[0].sound.switchBytes[0] = uint8_t((image.groups[0].sound.switchBytes[0] + 1) & 0x7F);
        store(index, image);
        // store worked on its own copy, so the slot is set again here for the image handed back.
        image.setSlot(*protocol::slotAt(index));
        return image;
    }
    // Slots the operation did not name must be as they were.
    void unchangedBesides(CampaignOperation& op, const std::vector<manifest::Entry>& before,
                          const std::set<int>& named) {
        // Only list entries are compared, up to the shorter of the two lists. A change the status
        // admits to is let through by missing.
        const auto after = instrumentList();
        for (size_t i = 0; i < after.size() && i < before.size(); ++i)
            if (!named.count(int(i)) && !(after[i] == before[i])) missing(op, int(i), "changed");
    }
    std::pair<int, int> twoSlots() {
        const int a = uniform(0, protocol::slotCount - 1);
        int b = uniform(0, protocol::slotCount - 1);
        // Steps to the next slot instead of drawing again, wrapping from the last to the first, so
        // the two always differ with a fixed number of draws.
        if (b == a) b = (b + 1) % protocol::slotCount;
        return {a, b};
    }
    static json slotPair(const char* type, int from, int to) {
        const auto f = *protocol::slotAt(from), t = *protocol::slotAt(to);
        return {{"type", type}, {"bank", f.bank}, {"sub", f.sub}, {"preset", f.num},
                {"toBank", t.bank}, {"toSub", t.sub}, {"toPreset", t.num}};
    }

    // A move onto a slot of the same texts and another sound, and a swap of two slots of the
    // same texts: each checked by sound and texts at both slots.
    struct PairRun {
        CampaignOperation op;
        int a, b;
        PresetImage first, second;
    };
    // Slot a holds `first`, slot b the same texts over another sound (`second`); the gesture
    // `type` runs from a to b, and the slots it does not name must stay as they were.
    PairRun pairPhase(const char* name, const char* type, const std::string& letter, Cmd cmd) {
        const auto [a, b] = twoSlots();
        PresetImage first = fixtures::quietPreset(2, letter + std::to_string(a));
        first.setSlot(*protocol::slotAt(a));
        store(a, first);
        PresetImage second = prefillSameTexts(b, first);
        rereadList();
        // Taken after rereadList, which may itself fill empty slots when the library is kept full;
        // an earlier list would show those as unwanted changes.
        const auto before = instrumentList();
        CampaignOperation op = begin(name, slotPair(type, a, b), {cmd, Cmd::PRESET_LIST_CHANGED, Cmd::GET_PRESET_LIST});
        endFaults();
        unchangedBesides(op, before, {a, b});
        return {std::move(op), a, b, std::move(first), std::move(second)};
    }
    std::vector<CampaignOperation> moveAndSwapPhases() {
        std::vector<CampaignOperation> out;
        PairRun move = pairPhase("move", "slotMove", "M", Cmd::MOVE_SLOT);
        // Both ends are checked: a preset that arrived but also stayed behind is a copy, not a
        // move.
        if (!holds(move.b, move.first)) missing(move.op, move.b, "lacks the moved sound");
        if (!instrumentList()[size_t(move.a)].empty) missing(move.op, move.a, "still holds the moved preset");
        out.push_back(std::move(move.op));
        PairRun swap = pairPhase("swap", "slotSwap", "S", Cmd::SWAP_SLOTS);
        // The contents are expected crosswise: what stood in b must now be in a, and the other way
        // round. As the texts are equal, only the sound tells a done swap from one that did
        // nothing.
        if (!holds(swap.a, swap.second)) missing(swap.op, swap.a, "lacks the sound swapped in");
        if (!holds(swap.b, swap.first)) missing(swap.op, swap.b, "lacks the sound swapped in");
        out.push_back(std::move(swap.op));
        return out;
    }
    // The session reads the list again after slots were filled behind its back.
    void rereadList() {
        // Gives the paced uploads from store time to be stored before the list is looked at.
        host.advance(1000);
        // A full library stays full (a delete or a move empties a slot), without touching the
        // slots a phase has just prepared.
        if (options.fullLibrary) {
            const auto list = instrumentList();
            for (int index = 0; index < protocol::slotCount; ++index)
                if (list[size_t(index)].empty) store(index, fixtures::quietPreset(2, "L" + std::to_string(index)));
        }
        session->handleGesture({{"type", "manifest"}});
        runQuiet();
    }
    // The instrument's own time for an upload of `chunks` frames: stored and told of, while the
    // frames are still on the wire or after.
    double uploadFloorMs(int chunks) const {
        // Sending and storing overlap, so the later of the two ends sets the time; adding them
        // would make the floor too high.
        return std::max<double>(chunks * link.pacingMs, SimulatedTransport::storedMs(chunks) +
                                                            SimulatedTransport::listChangedMs);
    }
    // An upload and its read-back.
    double provenUploadFloorMs(int chunks) const { return uploadFloorMs(chunks) + SimulatedTransport::streamMs(chunks); }
    // From the first slot read back to the last answer of one, in the operation's records.
    double readBackMs() const {
        const auto out = link.sentOf(Cmd::READ_SLOT);
        const auto in = link.receivedOf(Cmd::READ_SLOT);
        // An operation that read no slot back, or got no answer, has no span to measure and yields
        // 0.
        if (out.empty() || in.empty()) return 0;
        return in.back().atMs - out.front().atMs;
    }
    static bool sameSettings(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        // Parsing without exceptions gives a discarded value for bad JSON. Two valid texts are
        // compared by value, so spacing and key order do not matter; if either is not JSON, the
        // bytes themselves must match.
        const auto x = json::parse(a.begin(), a.end(), nullptr, false);
        const auto y = json::parse(b.begin(), b.end(), nullptr, false);
        if (!x.is_discarded() && !y.is_discarded()) return x == y;
        return a == b;
    }

    CampaignOperation importPhase() {
        // A set drops repeated draws, so the loop goes on until four different slots are found. It
        // also keeps them sorted, which makes *targets.begin() the lowest slot.
        std::set<int> targets;
        while (targets.size() < size_t(importFiles)) targets.insert(uniform(0, protocol::slotCount - 1));
        json files = json::array();
        std::map<int, PresetImage> images;
        double uploadsMs = 0;
        for (int index : targets) {
            const auto slot = *protocol::slotAt(index);
            PresetImage image = fixtures::quietPreset(2, "C" + std::to_string(index));
            image.setSlot(slot);
            // Each target starts out with the right texts and the wrong sound, so a lost upload
            // shows even though the list looks as if it had worked.
            prefillSameTexts(index, image);
            const auto deflated = image.toDeflated();
            uploadsMs += provenUploadFloorMs(int(sysex::chunkImage(deflated).size()));
            images[index] = image;
            files.push_back({{"data", toBase64(deflated)}, {"bank", slot.bank}, {"sub", slot.sub}, {"preset", slot.num},
                             {"fileName", "f.orv6"}});
        }
        rereadList();
        // Plants a loss that the operation must report. The rule matches on command and full
        // address, so the other three files pass it. It is not put in activeRules, so its hits do
        // not count in rulesFired; clearRules in endFaults ends it.
        if (options.loseFirstUpload) {
            const auto first = *protocol::slotAt(*targets.begin());
            link.drop(Out, [first](const sysex::Frame& f) {
                return f.cmd == protocol::number(Cmd::WRITE_SLOT) && protocol::Slot{f.a, f.b, f.c} == first;
            }, FaultTransport::Rule::every);
            faults.push_back("import: planted: every upload into " + labelOf(*targets.begin()) + " lost");
        }
        const auto before = instrumentList();
        CampaignOperation op = begin("import", {{"type", "slotImportBatch"}, {"files", files}},
                                     {Cmd::WRITE_SLOT, Cmd::PRESET_LIST_CHANGED, Cmd::GET_PRESET_LIST}, 5000, true);
        // Three pauses lie between four files: 3 * 500 = 1500 ms on top of the uploads.
        op.floorMs = uploadsMs + quietPeriodMs * (importFiles - 1);
        endFaults();
        for (const auto& [index, image] : images)
            if (!holds(index, image)) missing(op, index, "lacks the sound of " + image.name);
        unchangedBesides(op, before, targets);
        return op;
    }

    // A copy onto a slot of the same texts and another sound, a delete and a rename.
    std::vector<CampaignOperation> slotPhases() {
        std::vector<CampaignOperation> out;
        const int from = uniform(0, protocol::slotCount - 1);
        int to = uniform(0, protocol::slotCount - 1);
        if (to == from) to = (to + 1) % protocol::slotCount;
        const auto fromSlot = *protocol::slotAt(from), toSlot = *protocol::slotAt(to);
        PresetImage source = fixtures::quietPreset(2, "K" + std::to_string(from));
        source.setSlot(fromSlot);
        store(from, source);
        prefillSameTexts(to, source);
        rereadList();
        // The three operations build on each other: the copy needs `from` filled, the delete then
        // empties it, and the rename works on `to`, which was given a preset before the copy ran.
        CampaignOperation copy =
            begin("copy", slotPair("slotCopy", from, to),
                  {Cmd::COPY_SLOT, Cmd::READ_SLOT, Cmd::WRITE_SLOT, Cmd::PRESET_LIST_CHANGED, Cmd::GET_PRESET_LIST});
        endFaults();
        if (!holds(to, source)) missing(copy, to, "lacks the copied sound");
        out.push_back(std::move(copy));

        const int gone = from;
        CampaignOperation del = begin("delete", {{"type", "slotDelete"}, {"bank", fromSlot.bank}, {"sub", fromSlot.sub},
                                                 {"preset", fromSlot.num}},
                                      {Cmd::DELETE_SLOT, Cmd::PRESET_LIST_CHANGED, Cmd::GET_PRESET_LIST});
        endFaults();
        // A slot emptied by the delete is recognised in the instrument's own list, not in the
        // session's.
        if (!instrumentList()[size_t(gone)].empty) missing(del, gone, "was not deleted");
        out.push_back(std::move(del));

        const std::string name = "R" + std::to_string(to);
        CampaignOperation renamed = begin("rename", {{"type", "slotMeta"}, {"bank", toSlot.bank}, {"sub", toSlot.sub},
                                                     {"preset", toSlot.num}, {"name", name}},
                                          {Cmd::SET_SLOT_METADATA, Cmd::PRESET_LIST_CHANGED, Cmd::GET_PRESET_LIST});
        endFaults();
        if (instrumentList()[size_t(to)].name != name) missing(renamed, to, "was not renamed");
        out.push_back(std::move(renamed));
        return out;
    }

    // Loads a slot of the import, edits its sound and writes it back to its own slot.
    CampaignOperation writePhase() {
        // Stores its own preset in the drawn slot, so it does not depend on how the import went.
        // Loading and editing come before begin and so meet no injected faults; only the write
        // does.
        const int index = uniform(0, protocol::slotCount - 1);
        const auto slot = *protocol::slotAt(index);
        PresetImage image = fixtures::quietPreset(2, "W" + std::to_string(index));
        image.setSlot(slot);
        store(index, image);
        rereadList();
        session->handleGesture({{"type", "loadSlot"}, {"bank", slot.bank}, {"sub", slot.sub}, {"preset", slot.num}});
        host.advance(3000);
        // The value is 0.25 or 0.75, depending on the draw.
        session->handleGesture({{"type", "setParam"}, {"id", "wave"}, {"f", 0.25 + 0.5 * uniform(0, 1)}});
        // Copied after the edit and before the write: this is what the slot must hold afterwards,
        // and what the edit buffer must still hold if the write fails.
        std::optional<PresetImage> edited = model.editBuffer;
        CampaignOperation op = begin("write", {{"type", "write"}},
                                     {Cmd::WRITE_SLOT, Cmd::PRESET_LIST_CHANGED, Cmd::GET_PRESET_LIST, Cmd::READ_SLOT});
        endFaults();
        if (!edited || edited->slot() != slot) return op;  // the slot did not load: nothing to write
        if (!holds(index, *edited)) {
            missing(op, index, "lacks the edited sound");
            // The edits must still be in the edit buffer, unsaved.
            if (!model.dirty || !model.editBuffer || !model.editBuffer->sameSound(*edited)) {
                op.falselyDone = true;
                lose(op, "the edits were lost or marked saved");
            }
        }
        return op;
    }

    CampaignOperation backupPhase(std::optional<std::vector<uint8_t>>& archive) {
        const json gesture = {{"type", "backup"}, {"dosDate", 0x5A21}, {"dosTime", 0x0800}};
        // A changed number afterwards is the sign that a file was handed out; the export's data
        // alone could stem from an earlier backup.
        const int exportSeq = model.libraryExport.seq;
        CampaignOperation op =
            begin("backup", gesture, {Cmd::READ_SLOT, Cmd::GET_SETTINGS, Cmd::GET_PRESET_LIST, Cmd::PRESET_LIST_CHANGED},
                  3000, true);
        endFaults();
        if (!op.error && !op.cancelled && model.libraryExport.seq == exportSeq) lose(op, "no file although done");
        if (model.libraryExport.seq != exportSeq) {
            std::string error;
            const auto members = zip::read(fromBase64(model.libraryExport.data), error);
            std::map<std::string, std::vector<uint8_t>> byName;
            // A file that cannot be read leaves byName empty, so the settings and each filled slot
            // are then reported as missing.
            if (members)
                for (const auto& m : *members) byName[m.name] = m.data;
            const auto settings = byName.find("global_settings.json");
            if (settings == byName.end()) {
                if (!reported(op, "the settings")) lose(op, "the settings are not in the file");
            } else if (!sameSettings(settings->second, sim.settings())) {
                lose(op, "the settings in the file differ from the instrument's");
            }
            for (int index = 0; index < protocol::slotCount; ++index) {
                const auto bytes = instrumentBytes(index);
                const auto slot = *protocol::slotAt(index);
                const std::string name = "preset_" + std::to_string(slot.bank) + "_" + std::to_string(slot.sub) + "_" +
                                         std::to_string(slot.num) + ".bin";
                const auto member = byName.find(name);
                // The file is held against the instrument itself, byte for byte. A missing or
                // differing preset is excused by an error that covers it; a preset stored for an
                // empty slot is not excused by anything.
                if (bytes && (member == byName.end() || member->second != *bytes)) {
                    if (!reported(op, labelOf(index))) lose(op, name + " missing or changed");
                }
                if (!bytes && member != byName.end()) lose(op, name + " stored for an empty slot");
            }
            // Once a file exists, a silent gap makes it falsely done, whatever the error flag
            // says. This cannot undo a mark set in begin, as that one came with a lost finding as
            // well.
            op.falselyDone = op.lostSilently > 0;
            // Only a backup that passed the checks without an error goes on to the restore.
            if (!op.falselyDone && !op.error) archive = fromBase64(model.libraryExport.data);
        }
        if (!archive) {
            // The restore needs a file: a clean backup.
            session->handleGesture(gesture);
            runQuiet();
            if (!model.libraryError && model.libraryExport.seq != exportSeq) archive = fromBase64(model.libraryExport.data);
        }
        return op;
    }

    CampaignOperation factoryResetPhase() {
        // Sometimes the port stays open while the instrument never answers the reset, or
        // answers it and never returns.
        const int silent = uniform(0, 7);
        if (silent < 2) {
            portOpenSilent = true;
            // With port events hidden, the session gets no hint that the instrument went away and
            // must end the reset by its own time limits.
            link.hidePortEvents(true);
            if (silent == 0) {
                link.drop(Out, command(Cmd::FACTORY_RESET), FaultTransport::Rule::every);
                faults.push_back("factory reset: never answered, the port open");
            } else {
                // Lets just the reset's own answer through, so the session sees the reset accepted
                // and then waits for an instrument that stays mute.
                link.drop(In, [](const sysex::Frame& f) { return f.cmd != protocol::number(Cmd::FACTORY_RESET); },
                          FaultTransport::Rule::every);
                faults.push_back("factory reset: answered, never back, the port open");
            }
        }
        CampaignOperation op = begin("factory reset", {{"type", "factoryReset"}},
                                     {Cmd::FACTORY_RESET, Cmd::GET_VERSION, Cmd::GET_PRESET_LIST});
        if (portOpenSilent) {
            if (op.virtualMs > factoryResetBoundMs) lose(op, "no final status within the bound");
            // Here success is the wrong result: the instrument cannot have been seen coming back,
            // so an operation without an error claims too much.
            if (!op.error) {
                op.falselyDone = true;
                lose(op, "reported done although ORVEL 6 never came back");
            }
            // The link comes back as new, so that the session meets the instrument again.
            portOpenSilent = false;
            // Port events must be shown again before the link is closed and reopened below, or the
            // session would not notice either. If a loss for good already has the link down,
            // endFaults reopens it instead.
            link.hidePortEvents(false);
            link.clearRules();
            if (!linkDown) {
                link.fakeClose();
                link.fakeReopen();
            }
            endFaults();
            return op;
        }
        endFaults();
        // A newly made simulator shows the state a reset should lead to, so the expected list need
        // not be written down here. The comparison is skipped after an error, since the reset may
        // then rightly not have happened.
        SimulatedTransport fresh(host);
        std::string error;
        const auto factory = manifest::parse(fresh.manifestBytes(), error).value_or(std::vector<manifest::Entry>{});
        if (!op.error && !(instrumentList() == factory)) {
            op.falselyDone = true;
            lose(op, "the instrument was not reset");
        }
        return op;
    }

    CampaignOperation restorePhase(const std::vector<uint8_t>& archive) {
        std::string error;
        const auto members = zip::read(archive, error).value_or(std::vector<zip::Entry>{});
        // Every slot the file names holds, before, the same texts over another sound.
        std::map<int, PresetImage> images;
        std::optional<std::vector<uint8_t>> settingsMember;
        for (const auto& m : members) {
            if (m.name == "global_settings.json") {
                settingsMember = m.data;
                continue;
            }
            // The digits of a name such as preset_0_1_2.bin stand at positions 7, 9 and 11 and are
            // read as a number in base six: 0 * 36 + 1 * 6 + 2 = 8. backupPhase builds the names
            // in this form.
            const int index = (m.name[7] - '0') * 36 + (m.name[9] - '0') * 6 + (m.name[11] - '0');
            std::string why;
            auto image = PresetImage::parse(m.data.data(), m.data.size(), why);
            if (!image) continue;
            images[index] = *image;
            prefillSameTexts(index, *image);
        }
        rereadList();
        const auto before = instrumentList();
        CampaignOperation op = begin("restore", {{"type", "restore"}, {"data", toBase64(archive)}},
                                     {Cmd::WRITE_SLOT, Cmd::SET_SETTINGS, Cmd::PRESET_LIST_CHANGED, Cmd::GET_VERSION,
                                      Cmd::GET_PRESET_LIST},
                                     60000, true);
        endFaults();
        int presets = 0;
        double uploadsMs = 0;
        // Counted from the frames actually seen, so settings sent again after a loss raise the
        // floor along with the time taken.
        const int settingsChunks = int(link.sentOf(Cmd::SET_SETTINGS).size());
        const int settingsPieces = int(link.receivedOf(Cmd::GET_SETTINGS).size());
        std::set<int> named;
        for (const auto& m : members) {
            if (m.name == "global_settings.json") continue;
            const int index = (m.name[7] - '0') * 36 + (m.name[9] - '0') * 6 + (m.name[11] - '0');
            // A slot is named as soon as the file has a member for it, even if that preset did not
            // parse above; its change is then expected and not held against the operation.
            named.insert(index);
            ++presets;
            uploadsMs += provenUploadFloorMs(int(sysex::chunkImage(m.data).size()));
            if (images.count(index) && !holds(index, images[index])) missing(op, index, "not restored");
        }
        if (settingsMember && !sameSettings(sim.settings(), *settingsMember) && !reported(op, "settings"))
            lose(op, "the settings were not restored");
        // The settings sent, settled and read back; every preset stored and read back; the
        // version asked after the last upload.
        op.floorMs = settingsChunks * link.pacingMs + settingsSettleMs +
                     (settingsPieces > 0 ? SimulatedTransport::streamMs(settingsPieces) : 0) + uploadsMs +
                     restoreUploadDelayMs * std::max(0, presets - 1) + restoreVersionDelayMs +
                     SimulatedTransport::answerMs;
        op.readBackMs = readBackMs();
        op.presets = presets;
        unchangedBesides(op, before, named);
        // Covers the settings and findings from begin as well, which do not pass through missing
        // and so did not set the mark themselves.
        if (!op.error && op.lostSilently > 0) op.falselyDone = true;
        return op;
    }

};

}  // namespace

int CampaignRun::lostSilently() const {
    int n = 0;
    for (const auto& op : operations) n += op.lostSilently;
    return n;
}

int CampaignRun::falselyDone() const {
    int n = 0;
    // Counts operations, not findings: one with five lost slots adds one here but five to
    // lostSilently.
    for (const auto& op : operations) n += op.falselyDone ? 1 : 0;
    return n;
}

// The seed is given twice, once to drive the choices and once to label the result, so a bad run
// can be repeated from its printed line.
CampaignRun runFaultCampaign(unsigned seed, const CampaignOptions& options) { return Campaign(seed, options).run(seed); }

// A status may hold texts damaged on the way: control bytes would cut or garble the line.
static std::string printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return text;
}

std::string describe(const CampaignRun& run) {
    std::string out;
    char line[768];
    for (const auto& op : run.operations) {
        // The first four characters are enough for reading: 1.234567 becomes 1.23. An operation
        // without a floor shows a dash, which also avoids dividing by zero.
        const std::string ratio = op.floorMs > 0 ? std::to_string(op.virtualMs / op.floorMs).substr(0, 4) : "-";
        // The status is cut to 400 bytes beforehand to leave room for the rest of the 768-byte
        // line; snprintf cuts anything longer instead of writing past the buffer. The temporary
        // strings behind c_str() live until the call is over.
        std::snprintf(line, sizeof line, "seed %u %-13s %9.0f ms (floor %7.0f, x%s) lost %d falsely done %d%s%s: %s\n",
                      run.seed, op.name.c_str(), op.virtualMs, op.floorMs, ratio.c_str(), op.lostSilently,
                      op.falselyDone ? 1 : 0, op.error ? " [error shown]" : "",
                      op.during.empty() ? "" : (" [\"" + op.during + "\" during it]").c_str(),
                      printable(op.status.substr(0, 400)).c_str());
        out += line;
        for (const auto& f : op.findings) out += "    " + f + "\n";
    }
    // The faults come after the operations, each with its operation's name in front, so a finding
    // can be matched with what was done to the link at that time.
    for (const auto& f : run.faults) out += "  fault " + f + "\n";
    std::snprintf(line, sizeof line, "seed %u total: lost %d, falsely done %d, fault rules fired %d times\n", run.seed,
                  run.lostSilently(), run.falselyDone(), run.rulesFired);
    return out + line;
}

}  // namespace orvel6::testing

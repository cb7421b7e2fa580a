// Every gesture type, the delegates' included, reaches the handler it names: each is shown by
// what only that handler sends or changes. And the voice keys' modwheel and aftertouch rows go
// out on their own control numbers.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "library_rig.h"
#include "model/base64.h"
#include "support/dfuse_fake.h"
#include "support/firmware_fixtures.h"

namespace orvel6::testing {
namespace {

using Lines = std::vector<std::string>;

// Base address shared by the firmware and bootloader rows. It ends without a slash, since the
// checks append their own path and compare the whole address.
constexpr const char* site = "https://updates.example.com";

// The library rig with a DfuseFake on USB and a service password of "right".
struct RouteRig : LibraryRig {
    // The base rig, and with it host, is built first, then device, and this body runs last, so
    // both exist when the pointer is handed over.
    RouteRig() {
        host.usbDevice = &device;
        // The check captures nothing, so it holds no reference back into the rig.
        session->setPasswordCheck([](const std::string& p) { return p == "right"; });
    }
    // Unlocks through the ordinary gesture instead of setting the model's flag, so the service
    // page's rows start from the state the real handler leaves.
    void unlock() { gesture({{"type", "adminUnlock"}, {"password", "right"}}); }
    // Sent since the records were last cleared, whether or not take() has moved it since.
    bool sent(Cmd cmd) const {
        // A record sits in link.sent until take() moves it to taken. The route loop takes once and
        // then advances the clock, so what was sent at once is in the first list and what the
        // queue sent later is in the second.
        for (const auto* records : {&taken, &link.sent})
            for (const auto& r : *records)
                if (r.isFrame(cmd)) return true;
        return false;
    }
    // Compares the whole address, so a fetch of another file under the same site doesn't count.
    bool fetched(const std::string& address) const {
        for (const auto& a : host.fetchedAddresses)
            if (a == address) return true;
        return false;
    }
    // Built from the base rig's host, which must therefore exist first. Being a member, the fake
    // lives as long as the rig whose host points at it.
    DfuseFake device{host};
};

// Matches a whole line, data bytes included, at any position. Rows that use it accept further
// lines around the expected one.
bool contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A batch of exactly one file, which is why the final status reads "import of 1 preset done". The
// name goes into the preset itself.
json batchOf(const char* name) {
    return {{"type", "slotImportBatch"}, {"files", {LibraryRig::batchFile(fixtures::libraryPreset(name), 1, 0, 1)}}};
}

// The import runs to its end (its slot read back) with the status given.
bool importEnds(RouteRig& r, const std::string& status) {
    // Stops as soon as the task name is empty, or at the limit of 60000. The result of the wait
    // isn't looked at: an import that never ended has to show up as the wrong status text.
    r.host.advanceUntil([&] { return r.model.libraryTask.empty(); }, 60000);
    return r.model.libraryStatus == status;
}

// Runs a table of routes, each on a rig of its own: prepare, forget what the preparation sent,
// perform the gesture, then ask the route's check whether the named handler left its mark. The log
// is searched as well, because a gesture that was refused or not recognised leaves a line there.
TEST(GestureRoutes, EveryTypeReachesTheHandlerItNames) {
    using Rig = RouteRig;
    struct Route {
        json gesture;
        // Runs before the records, log and fetched addresses are cleared, so its traffic can't
        // satisfy the check.
        std::function<void(Rig&)> before;
        // Gets the lines sent directly by the gesture, and the rig as it stands 300 later. Queued
        // commands are therefore looked for with the rig's sent(), not in the lines.
        std::function<bool(Rig&, const Lines&)> ran;
    };
    // A callable that does nothing, not an empty std::function: the loop calls before without
    // testing it, and calling an empty one throws.
    const auto none = [](Rig&) {};
    // Makes a check for one wire line. The line is captured by value because the parameter is gone
    // when the check runs. Unlike RouteRig::sent, which looks for a command in the records, this
    // sees just the lines taken right after the gesture.
    const auto sent = [](std::string line) { return [line](Rig&, const Lines& w) { return contains(w, line); }; };
    const auto unlocked = [](Rig& r) { r.unlock(); };
    const json slot = {{"bank", 1}, {"sub", 0}, {"preset", 1}};
    // Takes the gesture by value and merges the slot's three keys into it. The slot is captured by
    // reference, which holds because the helper isn't used outside this test.
    const auto at = [&slot](json g) {
        g.update(slot);
        return g;
    };
    // Source 1/0/1 and destination 1/0/2 differ in the preset alone, so copy, move and swap get
    // two distinct slots.
    const auto toOther = [&at](const char* type) {
        json g = at({{"type", type}});
        g.update(json{{"toBank", 1}, {"toSub", 0}, {"toPreset", 2}});
        return g;
    };
    // Where two handlers send the same line, the check adds model state to tell them apart: init
    // and sendToDevice both produce "upload 37 0 0 0", and the busy text decides. Several rows
    // also need a starting state that differs from the result, such as the edit that undo takes
    // back: wave goes to 1 first, and undo sends [0 0] and brings the depth to 0.
    const Route routes[] = {
        {{{"type", "undo"}},
         [](Rig& r) { r.gesture({{"type", "setParam"}, {"id", "wave"}, {"f", 1}}); },
         [](Rig& r, const Lines& w) { return contains(w, "sysex 38 0 15 0 [0 0]") && r.model.undoDepth == 0; }},
        {{{"type", "init"}},
         [](Rig& r) { r.session->setInitImage(fixtures::quietPreset(2, "Init").toDeflated()); },
         [](Rig& r, const Lines& w) { return contains(w, "upload 37 0 0 0") && r.model.busy == "initialising the scratchpad"; }},
        {{{"type", "setMod"}, {"s", 1}, {"d", 0}, {"depth", 0.5}}, none, sent("sysex 40 0 1 0 [64 0 1 1]")},
        {{{"type", "detach"}, {"button", 0}, {"detached", true}}, none, sent("sysex 38 0 9 0 [11 0]")},
        {{{"type", "setParam"}, {"id", "wave"}, {"f", 0.5}}, none, sent("sysex 38 0 15 0 [64 0]")},
        {{{"type", "undoGroup"}},
         none,
         [](Rig& r, const Lines& w) {
             // undoGroup sends nothing itself, so it is shown by what follows: two edits of
             // different parameters count as one undo step. The clock has already moved 300 since
             // the gesture, so the window must still be open by then.
             r.gesture({{"type", "setParam"}, {"id", "wave"}, {"f", 0.1}});
             r.gesture({{"type", "setParam"}, {"id", "attack"}, {"f", 0.2}});
             // The lines were taken before these two edits, so they stay empty although the edits
             // themselves send.
             return w.empty() && r.model.undoDepth == 1;
         }},
        {{{"type", "reload"}}, none, sent("sysex 45 1 0 0 []")},
        {{{"type", "assignVoice"}, {"voice", 0}, {"group", 1}}, none, sent("cc 3 118 0")},
        {{{"type", "setGlobal"}, {"id", "presetChannel"}, {"value", 3}}, none, sent("sysex 48 0 0 0 [2]")},
        {{{"type", "setFlags"}, {"link", true}}, none, sent("sysex 46 4 0 0 [4]")},
        {{{"type", "panelKey"}, {"key", 3}, {"on", true}}, none, sent("sysex 45 3 1 0 []")},
        {{{"type", "setMode"}, {"mode", 1}}, none, sent("sysex 44 1 0 0 []")},
        {{{"type", "selectGroup"}, {"index", 2}}, none, sent("cc 1 114 2")},
        {{{"type", "unison"}, {"on", true}}, none, sent("sysex 47 127 0 0 [1]")},
        {{{"type", "groupUnison"}, {"group", 1}, {"on", true}}, none, sent("sysex 47 1 0 0 [1]")},
        {at({{"type", "loadSlot"}}),
         none,
         sent("pc 1 1 0 1")},
        {{{"type", "selectSource"}, {"source", 3}}, none, sent("sysex 38 0 109 0 [3 0]")},
        {{{"type", "voiceKey"}, {"voice", 2}, {"on", true}}, none, sent("sysex 43 2 1 0 []")},
        {{{"type", "setVoiceKey"}, {"voice", 1}, {"field", "note"}, {"value", 70}}, none, sent("cc 1 12 70")},
        {{{"type", "diagnostics"}}, none, sent("sysex 39 0 0 0 []")},
        {{{"type", "sync"}}, none, [](Rig&, const Lines& w) { return w == Lines{"sysex 36 0 0 0 []"}; }},
        {{{"type", "sendToDevice"}},
         none,
         [](Rig& r, const Lines& w) { return contains(w, "upload 37 0 0 0") && r.model.busy == "sending the parameters"; }},
        {{{"type", "discardSession"}},
         [](Rig& r) {
             // Both fields are filled by hand so that the check can hold only after the handler
             // has cleared them.
             r.model.session = fixtures::quietPreset(1, "Project");
             r.model.sessionPending = true;
         },
         [](Rig& r, const Lines& w) { return w.empty() && !r.model.session && !r.model.sessionPending; }},
        {at({{"type", "write"}}),
         none,
         [](Rig& r, const Lines&) { return r.model.busy == "writing the preset" && r.model.libraryBusy; }},
        {{{"type", "copyGroup"}, {"group", 1}}, none, [](Rig& r, const Lines&) { return r.model.copiedGroup.has_value(); }},
        {{{"type", "pasteGroup"}, {"group", 0}},
         [](Rig& r) { r.gesture({{"type", "copyGroup"}, {"group", 1}}); },
         sent("upload 37 0 0 0")},
        // The port is open: the rescan finds nothing new, and the import under way runs to its end.
        {{{"type", "rescan"}},
         [](Rig& r) { r.gesture(batchOf("Kept")); },
         [](Rig& r, const Lines& w) { return w.empty() && importEnds(r, "import of 1 preset done"); }},
        {{{"type", "note"}}, none, sent("note on 1 60 100")},
        {{{"type", "wheel"}, {"value", 5}}, none, sent("cc 1 1 5")},
        {{{"type", "bend"}, {"value", 100}}, none, sent("bend 1 100")},
        {{{"type", "factoryReset"}}, none, [](Rig& r, const Lines&) { return r.sent(Cmd::FACTORY_RESET) && r.model.factoryResetting; }},
        {{{"type", "libraryCancel"}},
         [](Rig& r) { r.gesture(batchOf("Stopped")); },
         [](Rig& r, const Lines&) {
             // The text is that of a stopped import. One that had run to its end would also leave
             // the task empty, but with the "done" status.
             return r.model.libraryTask.empty() &&
                    r.model.libraryStatus == "import stopped; the presets already written are in place";
         }},
        {{{"type", "hostMidi"}, {"on", true}}, none, [](Rig& r, const Lines& w) { return w.empty() && r.model.hostMidiIn; }},
        // The library's delegate.
        {batchOf("Batch"), none, [](Rig& r, const Lines&) { return importEnds(r, "import of 1 preset done"); }},
        {{{"type", "manifest"}}, none, sent("sysex 24 0 0 0 []")},
        {at({{"type", "slotExport"}}), none, sent("sysex 17 1 0 1 []")},
        {at({{"type", "slotImport"}, {"data", fixtures::presetFile(fixtures::libraryPreset("Single"))}}),
         none,
         [](Rig& r, const Lines&) { return r.sent(Cmd::WRITE_SLOT) && r.model.libraryTask.empty(); }},
        {at({{"type", "slotDelete"}}), none, [](Rig& r, const Lines&) { return r.sent(Cmd::DELETE_SLOT); }},
        {toOther("slotCopy"), none, [](Rig& r, const Lines&) { return r.sent(Cmd::COPY_SLOT); }},
        {toOther("slotMove"), none, [](Rig& r, const Lines&) { return r.sent(Cmd::MOVE_SLOT); }},
        {toOther("slotSwap"), none, [](Rig& r, const Lines&) { return r.sent(Cmd::SWAP_SLOTS); }},
        {at({{"type", "slotMeta"}, {"name", "Renamed"}}),
         none,
         [](Rig& r, const Lines&) { return r.sent(Cmd::SET_SLOT_METADATA); }},
        // The firmware panel's delegate.
        {{{"type", "firmwareList"}, {"url", site}},
         none,
         [](Rig& r, const Lines&) { return r.fetched(std::string(site) + "/firmwares.json") && r.model.firmwareUpdate.listLoading; }},
        {{{"type", "firmwareFetch"}, {"url", site}, {"file", "a.bin"}, {"version", "2.0.0"}},
         none,
         [](Rig& r, const Lines&) { return r.fetched(std::string(site) + "/firmware/a.bin"); }},
        {{{"type", "firmwareFile"}, {"data", toBase64(fixtures::firmwareImage(2048))}, {"name", "x_v1_9_0.bin"}},
         none,
         [](Rig& r, const Lines&) { return r.model.firmwareUpdate.fetchedImage == fixtures::firmwareImage(2048); }},
        {{{"type", "firmwareInstall"}},
         [](Rig& r) {
             // The install gesture carries no image, so one has to be loaded beforehand, here the
             // same file that the firmwareFile row uses.
             r.gesture({{"type", "firmwareFile"}, {"data", toBase64(fixtures::firmwareImage(2048))}, {"name", "x_v1_9_0.bin"}});
         },
         [](Rig& r, const Lines&) { return r.sent(Cmd::ENTER_UPDATE_MODE) && r.model.firmwareUpdate.progress.running; }},
        // Backup and restore.
        {{{"type", "backup"}}, none, [](Rig& r, const Lines&) { return r.model.libraryTask == "backup"; }},
        {{{"type", "restore"},
          {"data", fixtures::backupFile({{"preset_1_0_1.bin", fixtures::libraryPreset("Back").toDeflated()}})}},
         none,
         [](Rig& r, const Lines&) { return r.model.libraryTask == "restore"; }},
        // The service page's delegate.
        {{{"type", "adminUnlock"}, {"password", "right"}}, none, [](Rig& r, const Lines&) { return r.model.admin.unlocked; }},
        {{{"type", "adminLock"}}, unlocked, [](Rig& r, const Lines&) { return !r.model.admin.unlocked; }},
        {{{"type", "adminSet"}, {"id", "thdLevel"}, {"value", 3}}, unlocked, [](Rig& r, const Lines&) { return r.sent(Cmd::SET_THD_LEVEL); }},
        {{{"type", "adminSetSerial"}, {"serial", "OR6A0001"}},
         unlocked,
         [](Rig& r, const Lines&) { return r.sent(Cmd::SET_SERIAL); }},
        {{{"type", "adminRefresh"}},
         unlocked,
         [](Rig& r, const Lines&) { return r.sent(Cmd::GET_THD_LEVEL) && r.sent(Cmd::GET_SERIAL); }},
        {{{"type", "bootloaderFlash"}, {"url", site}, {"file", "a.bin"}},
         unlocked,
         [](Rig& r, const Lines&) { return r.fetched(std::string(site) + "/firmware/a_bootloader.bin"); }},
    };
    // A set, so a type listed twice counts once and the total at the end comes out short.
    std::set<std::string> types;
    for (const Route& route : routes) {
        const std::string type = route.gesture["type"];
        SCOPED_TRACE(type);
        types.insert(type);
        // A new rig for each route: an unlocked service page, a running library task or an open
        // undo window must not reach the next one.
        RouteRig rig;
        route.before(rig);
        // Taking comes before clearing: take() moves the preparation's records into taken, and the
        // next line empties that. In the other order they would remain there and sent() would find
        // them.
        rig.take();
        rig.taken.clear();
        rig.host.logLines.clear();
        rig.host.fetchedAddresses.clear();
        rig.gesture(route.gesture);
        // What the handler sent at once; then what the queue sends soon after.
        const Lines wire = rig.take();
        // Lets queued commands go out. These land in link.sent and not in wire, which keeps "sent
        // at once" and "sent later" apart.
        rig.host.advance(300);
        EXPECT_TRUE(route.ran(rig, wire)) << route.gesture.dump() << " wire: " << ::testing::PrintToString(wire);
        // Scanned after the check, so gestures performed inside a check are covered too. Searching
        // backwards from position 0 can match only at the start of the line, so npos means the
        // line doesn't begin with that prefix.
        for (const std::string& line : rig.host.logLines) {
            EXPECT_EQ(line.rfind("DeviceSession: unknown gesture", 0), std::string::npos) << line;
            EXPECT_EQ(line.rfind("DeviceSession: bad gesture", 0), std::string::npos) << line;
        }
    }
    // Fails when a row is dropped or repeats a type. A new gesture type needs its row and a higher
    // count here together.
    EXPECT_EQ(types.size(), 54u);
}

// The voice keys' rows on the wire: the voice selected, then the row's own control number.
TEST(GestureRoutes, VoiceKeyRowsGoOutOnTheirControlNumbers) {
    const struct {
        const char* field;
        // The row indexes voiceKeys, and cc is the control number. The two don't run in step: rows
        // 0 and 1 use 12 and 13, but row 2 uses 3 and row 3 uses 2, so neither can be worked out
        // from the other.
        int row, cc;
    } rows[] = {{"note", 0, 12}, {"velocity", 1, 13}, {"aftertouch", 2, 3}, {"modwheel", 3, 2}};
    for (const auto& r : rows) {
        GestureRig rig;
        rig.gesture({{"type", "setVoiceKey"}, {"voice", 2}, {"field", r.field}, {"value", 77}});
        const Lines wire = rig.take();
        // Stops before the indexing below if fewer than two lines came out. Further lines are
        // allowed.
        ASSERT_GE(wire.size(), 2u) << r.field;
        EXPECT_EQ(wire[0], "cc 1 11 42") << r.field;
        EXPECT_EQ(wire[1], "cc 1 " + std::to_string(r.cc) + " 77") << r.field;
        // The table is indexed by row first and voice second. 77 is stored as given, so the same
        // number is expected on the wire and in the model.
        EXPECT_EQ(rig.model.editBuffer->voiceKeys[size_t(r.row)][2], 77) << r.field;
    }
}

}  // namespace
}  // namespace orvel6::testing

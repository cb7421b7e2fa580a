// Operations that end on a read of the preset list end as errors when that read fails: never as
// "done" on a list that was not seen.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "library_rig.h"

namespace orvel6::testing {
namespace {

using fixtures::libraryPreset;

// The last chunk of a list stream, whatever the list's length.
bool lastListChunk(const sysex::Frame& f) {
    // The four bytes read below are the chunk's header, so a shorter payload is turned away before
    // it is indexed.
    if (f.cmd != protocol::number(Cmd::GET_PRESET_LIST) || f.payload.size() < 4) return false;
    // Both numbers come as two 7-bit halves, low half first: bytes 5 and 1 give 5 + 128 = 133. The
    // index counts from zero, so the last of three chunks has index 2.
    const int index = f.payload[0] | f.payload[1] << 7;
    const int total = f.payload[2] | f.payload[3] << 7;
    return index == total - 1;
}

struct ListFault {
    const char* name;
    std::function<void(FaultTransport&)> apply;
};

struct Operation {
    const char* name;
    std::function<json()> gesture;
};

TEST(ListFailure, AnOperationWaitingForTheListEndsAsAnErrorWhenTheReadFails) {
    const std::vector<ListFault> faults = {
        {"the list is never sent",
         [](FaultTransport& l) { l.drop(In, command(Cmd::GET_PRESET_LIST), FaultTransport::Rule::every); }},
        {"its last chunk is always lost", [](FaultTransport& l) { l.drop(In, lastListChunk, FaultTransport::Rule::every); }},
        {"the list does not inflate",
         [](FaultTransport& l) {
             // Zeroing starts at byte 4 to keep the index and total intact. The chunks still join
             // into a complete list, and the read fails at inflating instead of as incomplete.
             l.rewrite(In, command(Cmd::GET_PRESET_LIST), [](sysex::Frame& f) {
                 for (size_t i = 4; i < f.payload.size(); ++i) f.payload[i] = 0;
             }, FaultTransport::Rule::every);
         }},
    };
    const std::vector<Operation> operations = {
        {"import",
         [] {
             return json{{"type", "slotImportBatch"}, {"files", {LibraryRig::batchFile(libraryPreset("Imported"), 1, 0, 1)}}};
         }},
        {"restore",
         [] {
             return json{{"type", "restore"},
                         {"data", fixtures::backupFile({{"preset_1_0_2.bin", libraryPreset("Restored").toDeflated()}})}};
         }},
        {"write", [] { return json{{"type", "write"}, {"bank", 1}, {"sub", 0}, {"preset", 3}}; }},
    };
    for (const Operation& op : operations)
        for (const ListFault& fault : faults) {
            SCOPED_TRACE(std::string(op.name) + ", " + fault.name);
            LibraryRig rig;
            // The list is read once before the fault is set, so the read that fails is the one the
            // operation ends on.
            rig.readList();
            fault.apply(rig.link);
            rig.gesture(op.gesture());
            // Every status shown from the gesture on, read at every tick.
            std::vector<std::string> shown;
            // The condition returns false every time, so the full 40 s pass and it serves as a
            // sampler. A status is stored when it differs from the one before.
            rig.host.advanceUntil([&] {
                if (shown.empty() || shown.back() != rig.model.libraryStatus) shown.push_back(rig.model.libraryStatus);
                return false;
            }, 40000);
            ASSERT_TRUE(rig.runQuiet());
            EXPECT_TRUE(rig.model.libraryError) << rig.model.libraryStatus;
            EXPECT_FALSE(rig.model.libraryBusy);
            bool failed = false;
            for (const std::string& status : shown) {
                // The length is tested first because size() - 4 would wrap around on a shorter
                // text, such as an empty status.
                EXPECT_FALSE(status.size() >= 4 && status.compare(status.size() - 4, 4, "done") == 0) << status;
                failed = failed || status.find(" failed: ") != std::string::npos;
            }
            // The failure is looked for in the whole history, since a later message may have
            // replaced it by the time the rig is quiet.
            EXPECT_TRUE(failed) << "the operation's own end is never shown as failed";
        }
}

}  // namespace
}  // namespace orvel6::testing

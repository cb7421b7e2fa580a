// A copy, move or swap done by the instrument's own slot command is done only once the slots
// hold the sounds they must: a command whose slot byte was damaged on the way went to another
// slot, and the list shows nothing amiss where the slot already held a preset of the same texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_rig.h"

namespace orvel6::testing {
namespace {

constexpr int source = 3;     // 1.1.4
constexpr int target = 37;    // 2.1.2
constexpr int elsewhere = 36;  // 2.1.1: where a damaged target byte sends the command

bool holds(const LibraryRig& rig, int index, const PresetImage& image) {
    const auto slot = *protocol::slotAt(index);
    const auto stored = rig.sim.slotImage(slot.bank, slot.sub, slot.num);
    return stored && stored->sameSound(image);
}

// The three slots hold the same texts over three sounds, and the list has been read.
struct ProofRig : LibraryRig {
    ProofRig() {
        storeOnInstrument(source, sameTexts(2));
        storeOnInstrument(target, sameTexts(1));
        storeOnInstrument(elsewhere, sameTexts(3));
        readList();
        link.clearRecords();
    }
};

json gestureOf(const char* type) {
    return {{"type", type}, {"bank", 0}, {"sub", 0}, {"preset", source}, {"toBank", 1}, {"toSub", 0}, {"toPreset", 1}};
}

struct Case {
    const char* type;
    Cmd cmd;
    std::string label;
    std::vector<std::string> errors;  // when the target byte is damaged
    int reads;                        // READ_SLOT requests when nothing is damaged
};

const Case cases[] = {
    {"slotCopy", Cmd::COPY_SLOT, "copying 1.1.4 to 2.1.2",
     {"copying 1.1.4 to 2.1.2 failed: 2.1.2 does not hold what 1.1.4 held (it holds another sound)"}, 2},
    {"slotMove", Cmd::MOVE_SLOT, "moving 1.1.4 to 2.1.2",
     {"moving 1.1.4 to 2.1.2 failed: 2.1.2 does not hold what 1.1.4 held (it holds another sound)"}, 2},
    {"slotSwap", Cmd::SWAP_SLOTS, "swapping 1.1.4 with 2.1.2",
     {"swapping 1.1.4 with 2.1.2 failed: 2.1.2 does not hold what 1.1.4 held (it holds another sound)",
      "swapping 1.1.4 with 2.1.2 failed: 1.1.4 does not hold what 2.1.2 held (it holds another sound)"},
     4},
};

TEST(SlotCommandProof, ACommandThatWentToAnotherSlotIsAnErrorNamingTheSlot) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ProofRig rig;
        // The target's preset byte: 2.1.2 becomes 2.1.1.
        rig.link.rewrite(Out, command(c.cmd), [](sysex::Frame& f) { f.payload[2] = 0; });
        rig.gesture(gestureOf(c.type));
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_TRUE(rig.model.libraryError) << rig.model.libraryStatus;
        for (const std::string& error : c.errors)
            EXPECT_NE(rig.model.libraryStatus.find(error), std::string::npos) << rig.model.libraryStatus;
        EXPECT_EQ(rig.model.libraryStatus.find(" done"), std::string::npos) << rig.model.libraryStatus;
        EXPECT_TRUE(holds(rig, target, sameTexts(1)))
            << "the instrument did go elsewhere";
    }
}

TEST(SlotCommandProof, DeliveredEachIsDoneWithOneReadPerSlotBeforeAndAfter) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ProofRig rig;
        rig.gesture(gestureOf(c.type));
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_FALSE(rig.model.libraryError) << rig.model.libraryStatus;
        EXPECT_EQ(rig.model.libraryStatus, c.label + " done");
        EXPECT_EQ(int(rig.link.sentOf(Cmd::READ_SLOT).size()), c.reads);
        EXPECT_TRUE(holds(rig, target, sameTexts(2)));
        rig.expectListsAgree();
    }
    {
        // An empty source: the target must be found empty, and is.
        LibraryRig rig;
        rig.storeOnInstrument(target, sameTexts(1));
        rig.readList();
        int empty = 0;
        while (!rig.model.presetList.at(size_t(empty)).empty) ++empty;
        const auto from = *protocol::slotAt(empty);
        rig.gesture({{"type", "slotCopy"}, {"bank", from.bank}, {"sub", from.sub}, {"preset", from.num}, {"toBank", 1},
                     {"toSub", 0}, {"toPreset", 1}});
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_EQ(rig.model.libraryStatus, "copying " + slotLabel(from.bank, from.sub, from.num) + " to 2.1.2 done");
        EXPECT_TRUE(rig.instrumentSlot(target).empty);
    }
}

TEST(SlotCommandProof, ASourceThatCannotBeReadStopsTheCommandBeforeItIsSent) {
    ProofRig rig;
    rig.link.drop(Out, command(Cmd::READ_SLOT), 2);
    rig.gesture(gestureOf("slotMove"));
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_TRUE(rig.model.libraryError);
    EXPECT_EQ(rig.model.libraryStatus, "moving 1.1.4 to 2.1.2 failed: no answer from ORVEL 6");
    EXPECT_TRUE(rig.link.sentOf(Cmd::MOVE_SLOT).empty());
    EXPECT_TRUE(holds(rig, source, sameTexts(2)));
}

}  // namespace
}  // namespace orvel6::testing

// A copy, move or swap done by the instrument's own slot command is done only once the slots
// hold the sounds they must: a command whose slot byte was damaged on the way went to another
// slot, and the list shows nothing amiss where the slot already held a preset of the same texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_rig.h"

namespace orvel6::testing {
namespace {

using fixtures::libraryPreset;

constexpr int source = 3;     // 1.1.4
constexpr int target = 37;    // 2.1.2
constexpr int elsewhere = 36;  // 2.1.1: where a damaged target byte sends the command

// Presets of one set of texts, each with a sound of its own.
PresetImage sameTexts(int seed) {
    PresetImage p = libraryPreset("Same", 4, "kept", "tests");
    p.groups[0].sound.switchBytes[0] = uint8_t(seed);
    return p;
}

void store(LibraryRig& rig, int index, PresetImage image) {
    const auto slot = *protocol::slotAt(index);
    image.setSlot(slot);
    rig.sim.sendPaced(number(Cmd::WRITE_SLOT), slot.bank, slot.sub, slot.num, sysex::chunkImage(image.toDeflated()));
    rig.host.advance(1000);
}

bool holds(const LibraryRig& rig, int index, const PresetImage& image) {
    const auto slot = *protocol::slotAt(index);
    const auto stored = rig.sim.slotImage(slot.bank, slot.sub, slot.num);
    return stored && stored->sameSound(image);
}

// The three slots hold the same texts over three sounds, and the list has been read.
struct ProofRig : LibraryRig {
    ProofRig() {
        store(*this, source, sameTexts(2));
        store(*this, target, sameTexts(1));
        store(*this, elsewhere, sameTexts(3));
        readList();
        link.clearRecords();
    }
};

json command(const char* type) {
    return {{"type", type}, {"bank", 0}, {"sub", 0}, {"preset", source}, {"toBank", 1}, {"toSub", 0}, {"toPreset", 1}};
}

struct Case {
    const char* type;
    std::string label;
    std::vector<std::string> errors;  // when the target byte is damaged
    int reads;                        // READ_SLOT requests when nothing is damaged
};

const Case cases[] = {
    {"slotCopy", "copying 1.1.4 to 2.1.2",
     {"copying 1.1.4 to 2.1.2 failed: 2.1.2 does not hold what 1.1.4 held (it holds another sound)"}, 2},
    {"slotMove", "moving 1.1.4 to 2.1.2",
     {"moving 1.1.4 to 2.1.2 failed: 2.1.2 does not hold what 1.1.4 held (it holds another sound)"}, 2},
    {"slotSwap", "swapping 1.1.4 with 2.1.2",
     {"swapping 1.1.4 with 2.1.2 failed: 2.1.2 does not hold what 1.1.4 held (it holds another sound)",
      "swapping 1.1.4 with 2.1.2 failed: 1.1.4 does not hold what 2.1.2 held (it holds another sound)"},
     4},
};

TEST(SlotCommandProof, ACommandThatWentToAnotherSlotIsAnErrorNamingTheSlot) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ProofRig rig;
        const Cmd cmd = c.label[0] == 'c' ? Cmd::COPY_SLOT : c.label[0] == 'm' ? Cmd::MOVE_SLOT : Cmd::SWAP_SLOTS;
        // The target's preset byte: 2.1.2 becomes 2.1.1.
        rig.link.rewrite(Out, orvel6::testing::command(cmd), [](sysex::Frame& f) { f.payload[2] = 0; });
        rig.gesture(command(c.type));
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
        rig.gesture(command(c.type));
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
        store(rig, target, sameTexts(1));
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
    rig.link.drop(Out, orvel6::testing::command(Cmd::READ_SLOT), 2);
    rig.gesture(command("slotMove"));
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_TRUE(rig.model.libraryError);
    EXPECT_EQ(rig.model.libraryStatus, "moving 1.1.4 to 2.1.2 failed: no answer from ORVEL 6");
    EXPECT_TRUE(rig.link.sentOf(Cmd::MOVE_SLOT).empty());
    EXPECT_TRUE(holds(rig, source, sameTexts(2)));
}

}  // namespace
}  // namespace orvel6::testing

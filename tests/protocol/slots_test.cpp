/*
 * Checks the mapping between three-part slot addresses and a flat index in both directions: on
 * chosen pairs, over the whole range, and on values outside it.
 */
#include "protocol/slots.h"

#include <gtest/gtest.h>

namespace orvel6::protocol {
namespace {

TEST(Slots, IndexAndAddressAgreeOnEverySlot) {
    struct Case {
        Slot slot;
        int index;
    };
    // The address reads as a base-6 number: {2, 0, 5} is 2 * 36 + 0 * 6 + 5 = 77.
    const Case cases[] = {{{0, 0, 0}, 0}, {{0, 0, 5}, 5}, {{0, 1, 0}, 6}, {{1, 0, 1}, 37}, {{2, 0, 5}, 77}, {{5, 5, 5}, 215}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(slotIndex(c.slot), c.index);
        EXPECT_EQ(slotAt(c.index), c.slot);
    }
    for (int i = 0; i < slotCount; ++i) {
        const auto slot = slotAt(i);
        ASSERT_TRUE(slot) << i;
        EXPECT_EQ(slotIndex(*slot), i);
    }
}

TEST(Slots, RefusesWhatLiesOutside) {
    // A field of 6 or 7 would otherwise land on a real slot further on (0.0.7 on 0.1.1).
    const int fields[][3] = {{0, 0, 6}, {0, 0, 7}, {0, 6, 0}, {6, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {127, 127, 127}};
    for (const auto& f : fields) {
        SCOPED_TRACE(testing::Message() << f[0] << "." << f[1] << "." << f[2]);
        EXPECT_FALSE(slotIndex(f[0], f[1], f[2]));
    }
    // 216 = 6 * 6 * 6 is the first index past the last slot.
    for (int index : {-1, 216, 1000}) {
        EXPECT_FALSE(isSlotIndex(index)) << index;
        EXPECT_FALSE(slotAt(index)) << index;
    }
    EXPECT_TRUE(isSlotIndex(0));
    EXPECT_TRUE(isSlotIndex(215));
}

}  // namespace
}  // namespace orvel6::protocol

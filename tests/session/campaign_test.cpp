// A few fixed seeds of the fault campaign: nothing lost without an error shown, nothing
// reported done that was not. Each seed here once found a fault: a damaged dump stored in a
// backup (159, 184), an upload gone to a slot the restore did not name (170), an error cleared
// by a port change (1).
#include <gtest/gtest.h>

#include "support/fault_campaign.h"

namespace orvel6::testing {
namespace {

TEST(FaultCampaign, FixedSeedsLoseNothingAndReportNothingFalselyDone) {
    for (unsigned seed : {1u, 2u, 159u, 170u, 184u}) {
        const CampaignRun run = runFaultCampaign(seed);
        EXPECT_EQ(run.lostSilently(), 0) << describe(run);
        EXPECT_EQ(run.falselyDone(), 0) << describe(run);
        EXPECT_EQ(run.operations.size(), 4u) << describe(run);
    }
}

}  // namespace
}  // namespace orvel6::testing

// A few fixed seeds of the fault campaign: nothing lost without an error shown, nothing
// reported done that was not. Each seed here once found a fault: a damaged dump stored in a
// backup (159, 184), an upload gone to a slot the restore did not name (170), an error cleared
// by a port change (1, 279), a factory reset never answered taken as done when the link came
// back (14). Others bring the page's gestures into tasks: a second backup during an import and a
// restore, a factory reset never returning with its port open (7), a Cancel of a backup and of a
// restore (12), a factory reset never answered with its port open (83), a Cancel of an import
// whose slot check then failed, shown in place of "stopped" (349).
#include <gtest/gtest.h>

#include "support/fault_campaign.h"

namespace orvel6::testing {
namespace {

TEST(FaultCampaign, FixedSeedsLoseNothingAndReportNothingFalselyDone) {
    for (unsigned seed : {1u, 2u, 7u, 12u, 14u, 83u, 159u, 170u, 184u, 279u, 349u}) {
        const CampaignRun run = runFaultCampaign(seed);
        EXPECT_EQ(run.lostSilently(), 0) << describe(run);
        EXPECT_EQ(run.falselyDone(), 0) << describe(run);
        EXPECT_EQ(run.operations.size(), 10u) << describe(run);
    }
}

// The campaign's zero means something only if it sees a loss the session misses: a lost upload
// under the same texts, with the session's read-back skipped, must be counted; with the
// read-back, the session reports it itself.
TEST(FaultCampaign, APlantedLossThatTheSessionCannotSeeIsReported) {
    CampaignOptions planted;
    planted.loseFirstUpload = true;
    planted.skipReadBack = true;
    const CampaignRun blind = runFaultCampaign(2, planted);
    EXPECT_GT(blind.operations.at(0).lostSilently, 0) << describe(blind);
    EXPECT_TRUE(blind.operations.at(0).falselyDone) << describe(blind);

    planted.skipReadBack = false;
    const CampaignRun seeing = runFaultCampaign(2, planted);
    EXPECT_EQ(seeing.operations.at(0).lostSilently, 0) << describe(seeing);
    EXPECT_TRUE(seeing.operations.at(0).error) << describe(seeing);
}

}  // namespace
}  // namespace orvel6::testing

/*
 * Runs the installer's two status waits, poll and settleRound, on their own against scripted
 * answers. Wait puts an installer on a fake host and device, keep() stores the Status that ends
 * the wait, and finish() moves fake time until it is there. The tables check that Status along
 * with the number of requests and, depending on the wait, the log lines or the clear and abort
 * commands. The pacing tests look at the times between requests.
 */
#include "support/dfuse_fake.h"
#include "support/fake_host.h"
#include "transport/firmware_installer_impl.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvel6 {
namespace {

using Answer = DfuseFake::Answer;
using Kind = DfuseFake::Kind;
using Impl = FirmwareInstaller::Impl;

Answer st(int status, int state, int poll = 0) { return DfuseFake::statusAnswer(status, state, poll); }
// A transfer that succeeds but carries n zero bytes; the cases use fewer than the six a status
// needs, which makes the answer malformed rather than failed.
Answer bytes(size_t n) { return {true, std::vector<uint8_t>(n, 0), {}}; }
Answer broken() { return {false, {}, "Pipe error"}; }
// Several cases queue more answers than they expect to be used, such as four failures for three
// requests, so a wait that goes on too long shows up as a wrong count.
std::vector<Answer> repeat(size_t n, const Answer& a) { return std::vector<Answer>(n, a); }
std::vector<Answer> operator+(std::vector<Answer> a, const std::vector<Answer>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A status wait run on its own against scripted answers.
struct Wait {
    // `romLoader` picks which of two retry policies poll follows; the Ready table below sets out
    // both.
    explicit Wait(bool romLoader, std::vector<Answer> answers)
        : device(host), installer(std::make_unique<FirmwareInstaller>(device, host, nullptr))
    {
        device.isOpen = true;
        device.statusAnswers.assign(answers.begin(), answers.end());
        Impl::setRomLoader(*installer, romLoader);
    }

    // The callback points at this Wait, which must stay where it is until the wait has ended.
    Impl::StatusDone keep() { return [this](Status s) { result = std::move(s); }; }
    // The limit is fake time, 1,000 s against budgets of 20 s at most, so reaching it means the
    // wait hangs.
    bool finish() { return host.advanceUntil([this] { return result.has_value(); }, 1'000'000); }

    std::vector<double> statusRequestTimes() const
    {
        std::vector<double> t;
        for (const auto& r : device.requests)
            if (r.kind == Kind::in)
                t.push_back(r.atMs);
        return t;
    }

    FakeHost host;
    DfuseFake device;
    std::unique_ptr<FirmwareInstaller> installer;
    std::optional<Status> result;
};

struct ReadyCase {
    const char* name;
    bool romLoader;
    int maxWaitMs;
    int timeoutMs;
    std::vector<Answer> answers;
    bool ok;
    bool timedOut;
    std::string error;
    size_t requests;
    // One line for a series of retries, not one per retry. In ownBusyResetsShortCount a busy
    // answer parts two series, hence 2 lines; in romMalformedResetsFailures the short answer
    // between the failures does not start a new series, hence 1.
    size_t logLines;
};

void PrintTo(const ReadyCase& c, std::ostream* os) { *os << c.name; }

class Ready : public testing::TestWithParam<ReadyCase> {};

TEST_P(Ready, EndsAsExpected)
{
    const ReadyCase& c = GetParam();
    Wait w(c.romLoader, c.answers);
    Impl::poll(*w.installer, Impl::token(*w.installer), c.maxWaitMs, c.timeoutMs, 0, 0, 0, w.keep());
    ASSERT_TRUE(w.finish());
    EXPECT_EQ(w.result->ok, c.ok);
    EXPECT_EQ(w.result->timedOut, c.timedOut);
    EXPECT_EQ(w.result->error, c.error);
    EXPECT_EQ(w.device.count(Kind::in), c.requests);
    // This wait may only ask: a clear or an abort sent from here would fail the case.
    EXPECT_EQ(w.device.count(Kind::out), 0u);
    EXPECT_EQ(w.host.logLines.size(), c.logLines);
}

const std::string fourBytes = "GETSTATUS answered 4 bytes";
const std::string pipe = "GETSTATUS failed: Pipe error";

// Without the ROM loader, a failed transfer or an error status ends the wait at once, while short
// answers are asked again: three in a row are forgiven, the fourth ends it, and a busy answer
// restarts the count. With the ROM loader, failures and error statuses are forgiven twice in a row
// and the third ends the wait. A short answer there restarts that count and is itself bounded by
// the time budget, and the wait then ends with that answer's error, not as a time-out.
INSTANTIATE_TEST_SUITE_P(
    Waits, Ready,
    testing::Values(
        ReadyCase{"doneAtOnce", false, 60, 20000, {st(0, 5)}, true, false, "", 1, 0},
        ReadyCase{"idleCountsAsDone", false, 60, 20000, {st(0, 2)}, true, false, "", 1, 0},
        ReadyCase{"busyThenDone", false, 60, 20000, {st(0, 3, 10), st(0, 4, 10), st(0, 5)}, true, false, "", 3, 0},
        // Pauses are capped at 60 ms: 333 of them count 19,980 ms, and the next busy answer ends it.
        ReadyCase{"busyPastBudget", false, 60, 20000, repeat(400, st(0, 4, 100)), false, true, "timed out", 334, 0},
        // A poll time-out of 0 pauses 1 ms: three pauses fit a 3 ms budget, the fourth does not.
        ReadyCase{"zeroPollPausesOneMs", false, 60, 3, repeat(10, st(0, 4, 0)), false, true, "timed out", 4, 0},
        ReadyCase{"ownThreeShortThenDone", false, 60, 20000, repeat(3, bytes(4)) + std::vector{st(0, 5)}, true,
                  false, "", 4, 1},
        ReadyCase{"ownFourShort", false, 60, 20000, repeat(5, bytes(4)), false, false, fourBytes, 4, 1},
        ReadyCase{"ownBusyResetsShortCount", false, 60, 20000,
                  repeat(3, bytes(4)) + std::vector{st(0, 4, 10)} + repeat(3, bytes(4)) + std::vector{st(0, 5)}, true,
                  false, "", 8, 2},
        ReadyCase{"ownErrorStatusEndsAtOnce", false, 60, 20000, {st(7, 5), st(0, 5)}, false, false,
                  "the bootloader reports errVERIFY", 1, 0},
        ReadyCase{"ownFailedTransferEndsAtOnce", false, 60, 20000, {broken(), st(0, 5)}, false, false, pipe, 1, 0},
        ReadyCase{"romThreeFailures", true, 60, 20000, repeat(4, broken()), false, false, pipe, 3, 1},
        ReadyCase{"romErrorStatusThreeTimes", true, 60, 20000, repeat(4, st(14, 10)), false, false,
                  "the bootloader reports errUNKNOWN (error state)", 3, 1},
        ReadyCase{"romMalformedResetsFailures", true, 60, 20000,
                  std::vector{broken(), broken(), bytes(2), broken(), broken(), st(0, 5)}, true, false, "", 6, 1},
        // Malformed answers are asked again while the budget lasts: at 0, 20, ... 100 ms of 100.
        ReadyCase{"romMalformedUntilBudget", true, 60, 100, repeat(20, bytes(3)), false, false,
                  "GETSTATUS answered 3 bytes", 6, 1},
        ReadyCase{"romRecovers", true, 60, 20000, std::vector{broken(), broken(), st(0, 5)}, true, false, "", 3, 1}),
    [](const testing::TestParamInfo<ReadyCase>& p) { return p.param.name; });

TEST(ReadyPacing, PausesAsTheLoaderAsksButNoLongerThanTheCap)
{
    Wait w(false, {st(0, 4, 30), st(0, 4, 500), st(0, 5)});
    Impl::poll(*w.installer, Impl::token(*w.installer), 60, 20000, 0, 0, 0, w.keep());
    ASSERT_TRUE(w.finish());
    const auto t = w.statusRequestTimes();
    ASSERT_EQ(t.size(), 3u);
    // Each answer arrives one tick after its request; the pause starts then.
    EXPECT_EQ(t[1] - t[0], FakeHost::tickMs + 30);
    // The loader asked for 500 ms, and the cap of 60 passed to poll cuts that down.
    EXPECT_EQ(t[2] - t[1], FakeHost::tickMs + 60);
    EXPECT_EQ(w.host.logLines.size(), 0u);
}

TEST(ReadyPacing, LogsTheFirstRetryOfASeries)
{
    Wait w(false, {bytes(4), bytes(4), st(0, 5)});
    Impl::poll(*w.installer, Impl::token(*w.installer), 60, 20000, 0, 0, 0, w.keep());
    ASSERT_TRUE(w.finish());
    ASSERT_EQ(w.host.logLines.size(), 1u);
    EXPECT_EQ(w.host.logLines[0], "FirmwareInstaller: bad status answer, asking again (GETSTATUS answered 4 bytes)");
    const auto t = w.statusRequestTimes();
    // A retry after a short answer waits 20 ms, not the 1 ms that a busy answer with a poll
    // time-out of 0 gets.
    EXPECT_EQ(t[1] - t[0], FakeHost::tickMs + 20);
}

TEST(ReadyPacing, DestroyedDuringARetryPauseDoesNothingMore)
{
    Wait w(false, repeat(5, bytes(4)));
    Impl::poll(*w.installer, Impl::token(*w.installer), 60, 20000, 0, 0, 0, w.keep());
    ASSERT_TRUE(w.host.advanceUntil([&] { return w.host.pendingTimers() == 1; }, 1000));
    // With the installer gone, a timer still pending must neither ask again nor call the callback.
    // The 1000 ms that follow are far more than a 20 ms retry pause, so a second request would
    // have shown by then.
    w.installer.reset();
    w.host.advance(1000);
    EXPECT_FALSE(w.result.has_value());
    EXPECT_EQ(w.device.count(Kind::in), 1u);
}

struct SettleCase {
    const char* name;
    std::vector<Answer> answers;
    bool ok;
    std::string error;
    size_t statusRequests;
    size_t clears;
    size_t aborts;
};

void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

class Settle : public testing::TestWithParam<SettleCase> {};

TEST_P(Settle, EndsAsExpected)
{
    const SettleCase& c = GetParam();
    Wait w(false, c.answers);
    Impl::settleRound(*w.installer, Impl::token(*w.installer), 0, w.keep());
    ASSERT_TRUE(w.finish());
    EXPECT_EQ(w.result->ok, c.ok);
    EXPECT_EQ(w.result->error, c.error);
    EXPECT_EQ(w.device.count(Kind::in), c.statusRequests);
    // Request 4 is DFU's CLRSTATUS and request 6 its ABORT.
    EXPECT_EQ(w.device.count(Kind::out, 4), c.clears);
    EXPECT_EQ(w.device.count(Kind::out, 6), c.aborts);
}

// The goal is status 0 in state 2, within eight rounds counted from 0. State 10 is met with a
// clear, another well-formed answer that misses the goal with an abort, and a failed or short one
// with nothing but the next try. The last round sends no command after its answer, which is why
// eight requests go with seven aborts. The error comes from the last answer; status 0 in state 5
// has no error text of its own, so the message names the state instead.
INSTANTIATE_TEST_SUITE_P(
    Waits, Settle,
    testing::Values(SettleCase{"idleAtOnce", {st(0, 2)}, true, "", 1, 0, 0},
                    SettleCase{"errorStateCleared", {st(14, 10), st(0, 2)}, true, "", 2, 1, 0},
                    SettleCase{"unfinishedDownloadAborted", {st(0, 5), st(0, 2)}, true, "", 2, 0, 1},
                    SettleCase{"staysInDnloadIdle", repeat(8, st(0, 5)), false, "the loader stays in state 5", 8, 0,
                               7},
                    SettleCase{"errorStatusKeepsItsText", repeat(8, st(3, 2)), false,
                               "the bootloader reports errWRITE", 8, 0, 7},
                    SettleCase{"everyRequestFails", repeat(9, broken()), false, pipe, 8, 0, 0},
                    SettleCase{"lastAnswerShort", repeat(8, bytes(2)), false, "GETSTATUS answered 2 bytes", 8, 0, 0},
                    SettleCase{"idleInRoundSeven", repeat(7, broken()) + std::vector{st(0, 2)}, true, "", 8, 0, 0}),
    [](const testing::TestParamInfo<SettleCase>& p) { return p.param.name; });

TEST(SettlePacing, RoundsAreTwentyMsApart)
{
    Wait w(false, {broken(), st(0, 5), st(0, 2)});
    Impl::settleRound(*w.installer, Impl::token(*w.installer), 0, w.keep());
    ASSERT_TRUE(w.finish());
    const auto t = w.statusRequestTimes();
    ASSERT_EQ(t.size(), 3u);
    // A failed transfer brings no command, so this gap is one tick for the answer and the 20 ms
    // pause.
    EXPECT_EQ(t[1] - t[0], FakeHost::tickMs + 20);
    // The abort's own answer takes one more tick before the pause.
    EXPECT_EQ(t[2] - t[1], 2 * FakeHost::tickMs + 20);
}

}  // namespace
}  // namespace orvel6

#include "protocol/sysex.h"

#include <gtest/gtest.h>

namespace orvel6::sysex {
namespace {

TEST(SysexFrame, BuildThenParseRoundTrip) {
    std::vector<uint8_t> payload{1, 2, 3};
    auto body = buildFrame(5, 6, 7, 8, payload);
    ASSERT_EQ(body.size(), payload.size() + 9);
    auto f = parseFrame(body.data(), int(body.size()));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->cmd, 5);
    EXPECT_EQ(f->payload, payload);
}

}  // namespace
}  // namespace orvel6::sysex

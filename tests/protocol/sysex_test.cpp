/*
 * Checks the path of an image through system exclusive messages: it is cut into chunks of
 * seven-bit bytes, each chunk travels in a frame with a checksum, and the receiver parses the
 * frames and gathers the chunks again. The tests go from the frame to the packing to the chunks,
 * and one sends the largest image through all three. Gathering is stateful: chunk 0 opens a
 * transfer, later chunks must agree with its count, and a refused chunk leaves the state as it
 * was.
 */
#include "protocol/sysex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

namespace orvel6::sysex {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes randomBytes(size_t n, uint32_t seed) {
    // For a given seed mt19937 yields the same sequence on every platform, so a failing length can
    // be reproduced.
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

// Sets the last byte to the XOR of all the others, as a sender would.
void resum(Bytes& body) {
    // The body must hold at least one byte, because back() on an empty vector is undefined. Bit 7
    // is masked only after all bytes are summed.
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < body.size(); ++i) sum ^= body[i];
    body.back() = sum & 0x7F;
}

std::optional<Frame> parse(const Bytes& body) { return parseFrame(body.data(), int(body.size())); }

TEST(SysexFrame, AcceptsOnlyWellFormedBodies) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        bool accepted;
    };
    // A body is three identifier bytes, the model, the command, three header bytes, the payload
    // and the checksum, so nine at least. Rows that call resum keep the checksum right so that the
    // changed field alone decides. The identifier is compared in full, while bit 7 of the model
    // and of the checksum is ignored: 0x81 passes as model 1.
    const Case cases[] = {
        {"unchanged", [](Bytes&) {}, true},
        {"empty payload (9 bytes)", [](Bytes& b) { b.erase(b.begin() + 8, b.end() - 1); resum(b); }, true},
        {"8 bytes", [](Bytes& b) { b.resize(8); }, false},
        {"8 bytes with a correct checksum", [](Bytes& b) { b.resize(8); resum(b); }, false},
        {"no bytes", [](Bytes& b) { b.clear(); }, false},
        {"foreign identifier", [](Bytes& b) { b[1] ^= 0x01; resum(b); }, false},
        {"identifier with bit 7", [](Bytes& b) { b[2] |= 0x80; resum(b); }, false},
        {"model byte 0x81", [](Bytes& b) { b[3] = 0x81; resum(b); }, true},
        {"model byte 2", [](Bytes& b) { b[3] = 2; resum(b); }, false},
        {"checksum differs in bit 7 only", [](Bytes& b) { b.back() |= 0x80; }, true},
        {"checksum differs in bit 0", [](Bytes& b) { b.back() ^= 0x01; }, false},
        {"payload byte changed", [](Bytes& b) { b[9] ^= 0x10; }, false},
    };
    for (const auto& c : cases) {
        Bytes body = buildFrame(1, 2, 3, 4, {10, 20, 30});
        c.change(body);
        EXPECT_EQ(parse(body).has_value(), c.accepted) << c.what;
    }
}

TEST(SysexFrame, ParsedHeaderIsMaskedButPayloadIsNot) {
    Bytes body{protocol::manufacturerId[0], protocol::manufacturerId[1], protocol::manufacturerId[2], 1,
               0x85, 0x86, 0x87, 0x88, 0x80, 0x7F, 0};
    resum(body);
    auto f = parse(body);
    ASSERT_TRUE(f);
    EXPECT_EQ((Bytes{f->cmd, f->a, f->b, f->c}), (Bytes{5, 6, 7, 8}));
    EXPECT_EQ(f->payload, (Bytes{0x80, 0x7F}));

    // Removes the payload but keeps the checksum byte, leaving nine bytes, the shortest body that
    // parses.
    body.erase(body.begin() + 8, body.end() - 1);
    resum(body);
    f = parse(body);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->payload.empty());
}

TEST(SysexFrame, BuildClearsBit7AndSumsWhatIsSent) {
    Bytes body = buildFrame(0x81, 0x82, 3, 4, {0x80, 0x01});
    ASSERT_EQ(body.size(), 2u + 9u);
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 3), Bytes(protocol::manufacturerId.begin(), protocol::manufacturerId.end()));
    // The first 1 is the model byte, which buildFrame adds itself. The payload's 0x80 becomes 0,
    // so data that uses bit 7 has to be packed with encode7bit before it is framed.
    EXPECT_EQ(Bytes(body.begin() + 3, body.end() - 1), (Bytes{1, 1, 2, 3, 4, 0x00, 0x01}));
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < body.size(); ++i) sum ^= body[i];
    EXPECT_EQ(body.back(), sum & 0x7F);
    auto f = parse(body);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->payload, (Bytes{0x00, 0x01}));
}

TEST(SevenBit, KnownPackings) {
    struct Case {
        Bytes data;
        Bytes packed;
    };
    // Up to seven bytes share a leading byte that collects their top bits, bit 0 for the first.
    // 0xFF and 0x80 at places 0 and 6 give 0x01 + 0x40 = 0x41. An eighth byte opens a new group.
    const Case cases[] = {
        {{}, {}},
        {{0x80, 0x01}, {0x01, 0x00, 0x01}},
        {{0xFF, 0, 0, 0, 0, 0, 0x80}, {0x41, 0x7F, 0, 0, 0, 0, 0, 0}},
        {{1, 2, 3, 4, 5, 6, 7, 0x88}, {0, 1, 2, 3, 4, 5, 6, 7, 0x01, 0x08}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode7bit(c.data.data(), c.data.size()), c.packed);
        EXPECT_EQ(decode7bit(c.packed.data(), c.packed.size()), c.data);
    }
}

TEST(SevenBit, DecodedLengthFollowsGroupsOfEight) {
    for (size_t n : {0, 1, 2, 8, 9, 10, 16, 17, 80}) {
        Bytes in(n, 0x55);
        // Each full group of eight gives seven bytes, and a remainder loses its leading byte: 10
        // gives 7 + 1 = 8, while 9 gives 7 because a leading byte alone carries no data.
        size_t expected = 7 * (n / 8) + (n % 8 > 0 ? n % 8 - 1 : 0);
        EXPECT_EQ(decode7bit(in.data(), in.size()).size(), expected) << n << " bytes";
    }
}

TEST(SevenBit, DecoderDoesNotMaskDataBytes) {
    Bytes in{0x00, 0x90};
    EXPECT_EQ(decode7bit(in.data(), in.size()), Bytes{0x90});
}

TEST(SevenBit, RoundTripsEveryLengthUpTo300) {
    for (size_t n = 0; n <= 300; ++n) {
        Bytes data = randomBytes(n, uint32_t(n));
        Bytes packed = encode7bit(data.data(), data.size());
        // One leading byte is added per started group of seven, so 300 bytes need 43 more and pack
        // to 343.
        ASSERT_EQ(packed.size(), n + (n + 6) / 7) << n;
        ASSERT_TRUE(std::all_of(packed.begin(), packed.end(), [](uint8_t b) { return b < 0x80; })) << n;
        ASSERT_EQ(decode7bit(packed.data(), packed.size()), data) << n;
    }
}

// These four bytes are the index and the count, each as two seven-bit halves with the low half
// first. The chunk must not be shorter than that.
Bytes header(const Bytes& chunk) { return Bytes(chunk.begin(), chunk.begin() + 4); }

TEST(Chunking, KnownChunkings) {
    auto empty = chunkImage({});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], (Bytes{0, 0, 1, 0}));

    // 70 image bytes are ten groups of seven and pack to 80; the four header bytes make a full
    // chunk of 84. One more image byte starts a second chunk.
    auto one = chunkImage(Bytes(70, 0x11));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].size(), 84u);

    auto two = chunkImage(Bytes(71, 0x81));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(header(two[0]), (Bytes{0, 0, 2, 0}));
    EXPECT_EQ(two[1], (Bytes{1, 0, 2, 0, 0x01, 0x01}));

    auto many = chunkImage(Bytes(8960, 0));
    ASSERT_EQ(many.size(), 128u);
    EXPECT_EQ(Bytes(many[0].begin() + 2, many[0].begin() + 4), (Bytes{0, 1}));
    EXPECT_EQ(header(many[127]), (Bytes{127, 0, 0, 1}));
}

// Builds the frame directly, without the masking in buildFrame, so a test can hand the assembler
// bytes that have bit 7 set.
Frame chunkFrame(const Bytes& payload, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0) {
    return Frame{9, a, b, c, payload};
}

// Sends chunk 0 first (a chunk before it would be ignored), then the rest shuffled, some twice.
ChunkAssembler gatherShuffled(const std::vector<Bytes>& chunks, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<size_t> order;
    for (size_t i = 1; i < chunks.size(); ++i) order.push_back(i);
    // Queues every third chunk a second time. Chunk 0 stays out of both loops and goes in front
    // after the shuffle, because a second copy of it would restart the transfer.
    for (size_t i = 1; i < chunks.size(); i += 3) order.push_back(i);
    std::shuffle(order.begin(), order.end(), rng);
    order.insert(order.begin(), 0);
    ChunkAssembler collector{};
    for (size_t i : order) EXPECT_TRUE(collector.add(chunkFrame(chunks[i], 4, 5, 6)));
    return collector;
}

TEST(Chunking, ShuffledChunksWithRepeatsReassemble) {
    for (size_t n : {0, 1, 69, 70, 71, 140, 1000, 8960, 9000}) {
        Bytes image = randomBytes(n, uint32_t(n) + 7);
        auto chunks = chunkImage(image);
        ChunkAssembler collector = gatherShuffled(chunks, uint32_t(n));
        EXPECT_EQ(collector.total, int(chunks.size())) << n;
        // received counts distinct chunks, so it equals total in spite of the repeats.
        EXPECT_EQ(collector.received, collector.total) << n;
        EXPECT_EQ((Bytes{collector.a, collector.b, collector.c}), (Bytes{4, 5, 6}));
        EXPECT_EQ(collector.image(), image) << n;
    }
}

TEST(Chunking, LargestTransferableImageReassembles) {
    // The count has 14 bits, so the limit is 16,383 chunks of 70 bytes, or 1,146,810. The last
    // index, 16,382, is 0x7E + 0x7F * 128.
    ASSERT_EQ(maxChunkedImageBytes, 1146810u);
    Bytes image = randomBytes(maxChunkedImageBytes, 3);
    auto chunks = chunkImage(image);
    ASSERT_EQ(chunks.size(), size_t(maxChunks));
    EXPECT_EQ(header(chunks.back()), (Bytes{0x7E, 0x7F, 0x7F, 0x7F}));
    ChunkAssembler collector{};
    for (const auto& chunk : chunks) {
        // Passing through a real frame shows that packed chunks survive the masking in buildFrame.
        Bytes body = buildFrame(9, 0, 0, 0, chunk);
        auto f = parse(body);
        ASSERT_TRUE(f);
        ASSERT_TRUE(collector.add(*f));
    }
    EXPECT_EQ(collector.received, maxChunks);
    EXPECT_EQ(collector.image(), image);
}

TEST(Chunking, ImageNeedingMoreChunksThanTheCountHoldsIsRefused) {
    EXPECT_TRUE(chunkImage(Bytes(maxChunkedImageBytes + 1, 0)).empty());
    // This image would need 16,393 chunks, a count that reads as a plausible 9 when cut to 14
    // bits, so the refusal must not rest on the cut value.
    EXPECT_TRUE(chunkImage(Bytes(maxChunkedImageBytes + 70 * 10, 0)).empty());
}

class Collector : public ::testing::Test {
protected:
    // A 3-chunk transfer of 150 bytes 0, 1, 2, ...
    void SetUp() override {
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i);
        chunks = chunkImage(image);
        ASSERT_EQ(chunks.size(), 3u);
    }
    void expectState(int total, int received) const {
        EXPECT_EQ(collector.total, total);
        EXPECT_EQ(collector.received, received);
        // The list is sized from the announced count when a transfer starts, not grown as chunks
        // arrive.
        EXPECT_EQ(collector.chunks.size(), size_t(total));
    }
    Bytes image = Bytes(150);
    std::vector<Bytes> chunks;
    ChunkAssembler collector{};
};

TEST_F(Collector, GathersOutOfOrderChunksInIndexOrder) {
    for (size_t i : {0, 2, 1}) ASSERT_TRUE(collector.add(chunkFrame(chunks[i])));
    expectState(3, 3);
    EXPECT_EQ(collector.image(), image);
}

TEST_F(Collector, IgnoresTheTailOfATransferWhoseStartWasMissed) {
    // add returns true although nothing is stored: such a chunk is ignored, not refused.
    EXPECT_TRUE(collector.add(chunkFrame(chunks[1])));
    expectState(0, 0);
}

TEST_F(Collector, ChunkZeroRestartsTheTransfer) {
    // Chunk 0 of another transfer (other header, other image) after 1, 2 or all 3 chunks.
    const Bytes next(10, 0xAA);
    for (size_t gathered : {1, 2, 3}) {
        SCOPED_TRACE(gathered);
        collector = ChunkAssembler{};
        for (size_t i = 0; i < gathered; ++i) collector.add(chunkFrame(chunks[i], 1, 1, 1));
        ASSERT_TRUE(collector.add(chunkFrame(chunkImage(next)[0], 2, 3, 4)));
        expectState(1, 1);
        EXPECT_EQ((Bytes{collector.a, collector.b, collector.c}), (Bytes{2, 3, 4}));
        EXPECT_EQ(collector.image(), next);
    }

    // The same chunk 0 sent again restarts too: received drops from 2 to 1, so chunk 1 has to come
    // anew.
    collector.reset();
    collector.add(chunkFrame(chunks[0]));
    collector.add(chunkFrame(chunks[1]));
    ASSERT_TRUE(collector.add(chunkFrame(chunks[0])));
    expectState(3, 1);
}

TEST_F(Collector, KeepsTheFirstCopyOfARepeatedChunk) {
    collector.add(chunkFrame(chunks[0]));
    collector.add(chunkFrame(chunks[1]));
    Bytes other = chunks[1];
    // Byte 5 is the first data byte, after four header bytes and the group's leading byte. The
    // altered copy is accepted but must not reach the image.
    other[5] ^= 0x01;
    EXPECT_TRUE(collector.add(chunkFrame(other)));
    collector.add(chunkFrame(chunks[2]));
    expectState(3, 3);
    EXPECT_EQ(collector.image(), image);
}

TEST_F(Collector, RefusesForeignChunksAndKeepsItsState) {
    collector.add(chunkFrame(chunks[0]));
    collector.add(chunkFrame(chunks[2]));
    const Bytes refused[] = {
        {1, 0, 4, 0, 0, 1},   // count differs
        {3, 0, 3, 0, 0, 1},   // index equals count
        {0, 1, 3, 0, 0, 1},   // index 128
        {1, 0, 3},            // shorter than the chunk header
        {},
    };
    for (const auto& payload : refused) {
        EXPECT_FALSE(collector.add(chunkFrame(payload)));
        expectState(3, 2);
    }
    // Chunk 1 was still awaited, so completing the image with it shows that no refused payload
    // took its place.
    EXPECT_TRUE(collector.add(chunkFrame(chunks[1])));
    EXPECT_EQ(collector.image(), image);
}

// A full chunk is 84 bytes; a longer one, or a first chunk announcing more than 16,383 chunks
// (its bytes taken as they came), is refused whether a transfer runs or none does.
TEST_F(Collector, RefusesWhatNoChunkedTransferCarries) {
    Bytes longest = chunkImage(Bytes(70, 0xFF))[0];
    ASSERT_EQ(longest.size(), maxChunkPayloadBytes);
    Bytes tooLong = longest;
    tooLong.push_back(0);
    const Bytes tooMany = {0, 0, 0, 0x80, 0, 1};  // count 16,384
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "a transfer runs" : "none runs");
        collector = ChunkAssembler{};
        if (running) collector.add(chunkFrame(chunks[0]));
        EXPECT_FALSE(collector.add(chunkFrame(tooLong)));
        EXPECT_FALSE(collector.add(chunkFrame(tooMany)));
        expectState(running ? 3 : 0, running ? 1 : 0);
    }
    // Only a chunk with index 0 can announce a count. The high half is used unmasked, so 0x80
    // stands for 128 * 128 = 16,384, one above the most allowed.
    EXPECT_TRUE(announcesTooManyChunks(chunkFrame(tooMany)));
    EXPECT_FALSE(announcesTooManyChunks(chunkFrame({1, 0, 0, 0x80, 0, 1})));  // no first chunk
    EXPECT_FALSE(announcesTooManyChunks(chunkFrame({0, 0, 0x7F, 0x7F, 0, 1})));  // 16,383: the most

    collector = ChunkAssembler{};
    EXPECT_TRUE(collector.add(chunkFrame(longest)));
    EXPECT_EQ(collector.image(), Bytes(70, 0xFF));
}

TEST_F(Collector, CountZeroMeansOneChunk) {
    // A count of 0 is taken as 1, so this chunk completes a transfer by itself.
    ASSERT_TRUE(collector.add(chunkFrame({0, 0, 0, 0, 0x00, 0x41})));
    expectState(1, 1);
    EXPECT_EQ(collector.image(), Bytes{0x41});
}

TEST_F(Collector, ResetKeepsTheHeaderBytes) {
    collector.add(chunkFrame(chunks[0], 7, 8, 9));
    collector.reset();
    expectState(0, 0);
    EXPECT_EQ((Bytes{collector.a, collector.b, collector.c}), (Bytes{7, 8, 9}));
}

TEST(ChunkAssemblerValue, DefaultInitialisedCollectorIsReady) {
    struct Owner {
        ChunkAssembler collector;
    };
    // Declared without braces, so ChunkAssembler has to give its own members their starting
    // values; a plain int without one would hold an arbitrary number here.
    Owner owner;
    EXPECT_EQ(owner.collector.total, 0);
    EXPECT_EQ(owner.collector.received, 0);
    EXPECT_TRUE(owner.collector.add(chunkFrame(chunkImage({1, 2})[0])));
    EXPECT_EQ(owner.collector.image(), (Bytes{1, 2}));
}

}  // namespace
}  // namespace orvel6::sysex

// Frames from the instrument, split at 0xF7 as they come off the wire, parsed and gathered as a
// chunked transfer; the whole input is also unpacked as 7-bit data.
#include <cstdlib>

#include "fuzz/fuzz_seeds.h"
#include "protocol/sysex.h"

namespace {

using orvel6::fuzz::Seeds;
namespace sysex = orvel6::sysex;

void check(bool ok) {
    if (!ok) std::abort();
}

// Checks hold after each add, so whatever a parsed frame does to the collector must leave its
// counts and chunk list agreeing. The image of a complete set is assembled and dropped, as only
// getting through matters.
void gather(sysex::ChunkAssembler& collector, const uint8_t* body, size_t length) {
    auto frame = sysex::parseFrame(body, int(length));
    if (!frame) return;
    collector.add(*frame);
    check(collector.received >= 0 && collector.received <= collector.total);
    check(collector.chunks.size() == size_t(collector.total));
    if (collector.total > 0 && collector.received == collector.total) collector.image();
}

void unpack(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out = sysex::decode7bit(data, size);
    // Eight packed bytes yield seven, and a shorter last group yields one less than its length: 10
    // bytes give 7 + 1 = 8, while 9 give just 7.
    check(out.size() == 7 * (size / 8) + (size % 8 > 0 ? size % 8 - 1 : 0));
}

std::vector<uint8_t> transfer(size_t imageBytes) {
    std::vector<uint8_t> image(imageBytes);
    // The product wraps at 256, so the pattern includes bytes above 0x7F, such as 4 * 37 = 148.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 37);
    std::vector<uint8_t> wire;
    for (const auto& chunk : sysex::chunkImage(image)) {
        std::vector<uint8_t> body = sysex::buildFrame(9, 1, 2, 3, chunk);
        wire.insert(wire.end(), body.begin(), body.end());
        wire.push_back(0xF7);
    }
    return wire;
}

Seeds seeds() {
    Seeds s{transfer(0), transfer(70), transfer(150), transfer(500)};
    s.push_back(sysex::buildFrame(20, 0, 0, 0, {'v', '1', '.', '2', '.', '0'}));
    s.push_back({0x00, 0x80, 0xFF, 0x01});
    return s;
}

}  // namespace

ORVEL6_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sysex::ChunkAssembler collector{};
    size_t start = 0;
    // Runs one step past the data so that a tail without 0xF7 is gathered too; the end test comes
    // first, which keeps data[size] from being read.
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0xF7) {
            gather(collector, data + start, i - start);
            start = i + 1;
        }
    }
    unpack(data, size);
    return 0;
}

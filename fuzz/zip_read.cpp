// Backup archives come from the user's files: any bytes at all must be refused or read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_seeds.h"
#include "protocol/preset_image.h"
#include "protocol/zip.h"

namespace {

// A stored archive, the same with a comment, and one whose member is deflated.
orvel6::fuzz::Seeds seeds() {
    const std::vector<uint8_t> text(300, 'p');
    std::vector<uint8_t> stored = orvel6::zip::write({{"settings.txt", {'a', 'b'}}, {"1.1.1.orv6", text}}, 33, 0);
    std::vector<uint8_t> commented = stored;
    commented[commented.size() - 2] = 4;
    commented.insert(commented.end(), {'n', 'o', 't', 'e'});

    // The writer stores only; turn its single member into a deflated one by hand.
    const std::vector<uint8_t> packed = orvel6::PresetImage::deflate(text);
    std::vector<uint8_t> deflated = orvel6::zip::write({{"p", packed}}, 33, 0);
    const size_t central = 30 + 1 + packed.size();
    deflated[central + 10] = 8;
    deflated[central + 24] = uint8_t(text.size());
    deflated[central + 25] = uint8_t(text.size() >> 8);
    return {stored, commented, deflated, orvel6::zip::write({}, 0, 0)};
}

}  // namespace

ORVEL6_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto entries = orvel6::zip::read(std::vector<uint8_t>(data, data + size), error);
    if (!entries && error.empty()) __builtin_trap();
    return 0;
}

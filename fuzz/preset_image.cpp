// PresetImage::parse on hostile bytes: never a crash, and whatever it accepts writes back and
// reads back the same. The bytes are also read as a container as they are, since mutations of a
// deflate stream seldom get past inflating.
#include <cstdlib>

#include "fuzz/fuzz_seeds.h"
#include "protocol/preset_image.h"
#include "tests/support/protocol_fixtures.h"

namespace {

orvel6::fuzz::Seeds seeds() {
    orvel6::PresetImage small;
    small.groups.resize(1);
    small.groups[0].voices = {0, 1, 2};
    return {orvel6::fixtures::sixGroupPreset().toDeflated(), small.toDeflated(),
            orvel6::PresetImage().toDeflated(), small.toContainer(),
            orvel6::PresetImage::deflate({'O', '6', 'P', 'R', 1, 1})};
}

}  // namespace

ORVEL6_FUZZ_SEEDS(seeds)

namespace {

void check(std::optional<orvel6::PresetImage> image, std::string& error) {
    if (!image) {
        if (error.empty()) std::abort();
        return;
    }
    // An image that was read fits its fields, so it writes and reads back unchanged.
    const std::vector<uint8_t> container = image->toContainer();
    auto again = orvel6::PresetImage::parseContainer(container, error);
    if (container.empty() || !again || !(*again == *image)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fileError, containerError;
    check(orvel6::PresetImage::parse(data, size, fileError), fileError);
    check(orvel6::PresetImage::parseContainer(std::vector<uint8_t>(data, data + size), containerError),
          containerError);
    return 0;
}

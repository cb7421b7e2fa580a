// Version answers from the instrument, and build stamps read as numbers.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_seeds.h"
#include "protocol/firmware_version.h"

namespace {

using orvel6::fuzz::Seeds;

Seeds fromTexts(std::initializer_list<const char*> texts) {
    Seeds s;
    // The length excludes the terminating NUL, so a seed holds just the visible text.
    for (const char* t : texts) s.emplace_back(t, t + std::char_traits<char>::length(t));
    return s;
}

Seeds seeds() {
    return fromTexts({"v1.2.0 (build: 2610021200)", " v2.0.3\r\n", "1.2.0 build:xyz", "1.2.0-beta",
                      "-1.+2.3", "2147483648.0.0", "9223372036854775808", "1. 2.\t3 (build:  abc )"});
}

}  // namespace

ORVEL6_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (auto v = orvel6::FirmwareVersion::parse(text)) {
        std::string shown = v->toString();
        if (shown.empty() || shown[0] != 'v') std::abort();
        orvel6::readBuildStamp(v->build);
    }
    // The raw input goes in too, so the stamp reader also meets text that parse rejects; its
    // result does not matter here.
    orvel6::readBuildStamp(text);
    return 0;
}

// manifest::parse on hostile bytes: never a crash, and exactly 216 entries when it reads.
#include <cstdlib>

#include "fuzz/fuzz_seeds.h"
#include "protocol/manifest.h"
#include "tests/support/protocol_fixtures.h"

namespace {

orvel6::fuzz::Seeds seeds() {
    // A full manifest followed by 100 extra bytes; the third seed stops after eight.
    std::vector<uint8_t> longer = orvel6::fixtures::fullManifest();
    longer.resize(longer.size() + 100, 0x20);
    return {orvel6::fixtures::fullManifest(), longer, {'P', 'R', 'O', 'M', 1, 0, 0, 0}};
}

}  // namespace

ORVEL6_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto entries = orvel6::manifest::parse(std::vector<uint8_t>(data, data + size), error);
    // Both outcomes are checked: a parsed manifest must have exactly slotCount entries, and a
    // rejected one must leave a reason in `error`.
    if (entries ? entries->size() != size_t(orvel6::manifest::slotCount) : error.empty()) std::abort();
    return 0;
}

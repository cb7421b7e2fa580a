// Seeds of a fuzz target are made by code, never kept as binary files: a target declares
// ORVEL6_FUZZ_SEEDS(function returning its seeds), and when ORVEL6_FUZZ_SEED_DIR is set the
// target writes them there and exits instead of fuzzing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvel6::fuzz {

using Seeds = std::vector<std::vector<uint8_t>>;

inline void writeSeedsIfAsked(const Seeds& seeds) {
    const char* dir = std::getenv("ORVEL6_FUZZ_SEED_DIR");
    if (dir == nullptr || *dir == '\0') return;
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::string path = std::string(dir) + "/seed-" + std::to_string(i);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) std::exit(1);
        if (!seeds[i].empty()) std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
        std::fclose(f);
    }
    std::exit(0);
}

}  // namespace orvel6::fuzz

#define ORVEL6_FUZZ_SEEDS(seedFunction)                                   \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                  \
        orvel6::fuzz::writeSeedsIfAsked(seedFunction());                  \
        return 0;                                                         \
    }

// What the download server may send: a size cap and an overall time limit for each kind of
// download, and the bounds of the firmware list's contents.
#pragma once

#include <cstddef>

namespace orvel6::downloads {

struct Limit {
    size_t maxBytes = 0;
    int timeoutMs = 0;  // for the whole download, however slowly the bytes come
};

// The list is a few kilobytes and each change log a few dozen; an image is at most the
// instrument's application flash, and may come slowly.
inline constexpr Limit firmwareList{size_t(256) << 10, 30000};
inline constexpr Limit changeLog{size_t(512) << 10, 30000};
inline constexpr Limit firmwareImage{size_t(32) << 20, 600000};

// The list's members kept (the newest), and the longest version text taken.
inline constexpr size_t maxListEntries = 200;
inline constexpr size_t maxVersionTextBytes = 32;

}  // namespace orvel6::downloads

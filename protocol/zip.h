// The ZIP subset of backup files: the writer stores members uncompressed with UTF-8 names; the
// reader takes stored and deflated members. CRCs are written but not checked when reading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/crc32.h"

namespace orvel6::zip {

struct Entry {
    std::string name;
    std::vector<uint8_t> data;
};

// The most the reader produces for one archive, all members together, with the deflated data
// it reads counted too (directory entries that share one member count each time). A backup is
// far smaller.
inline constexpr uint64_t maxTotalBytes = uint64_t(64) << 20;

// Members with an empty name are left out. Never fails.
std::vector<uint8_t> write(const std::vector<Entry>& entries, uint16_t dosDate, uint16_t dosTime);

// The members in directory order, folders left out; empty with `error` set when the archive
// is refused, and then nothing of it is kept.
std::optional<std::vector<Entry>> read(const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace orvel6::zip

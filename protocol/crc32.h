// CRC-32 as ZIP and zlib use it (reflected polynomial 0xEDB88320).
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvel6::zip {

uint32_t crc32(const uint8_t* data, size_t length);

}  // namespace orvel6::zip

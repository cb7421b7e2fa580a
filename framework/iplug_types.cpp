/*
 * Copies bytes onto the end of a state chunk; null or empty input adds nothing.
 */
#include "framework/iplug_types.h"

namespace iplug {

void IByteChunk::PutBytes(const void* data, size_t size) {
    if (!data || size == 0) return;
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
}

}  // namespace iplug

// Raw deflate and capped raw inflate of preset containers and the other deflated images.
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "protocol/preset_image.h"

namespace orvel6 {
namespace {

constexpr size_t outputStep = 4096;

// zlib counts input and output in 32-bit fields; a longer input cannot be handed over whole.
bool fitsZlibCounter(size_t length) { return length <= std::numeric_limits<uInt>::max(); }

// Makes out hold size bytes, growing its storage geometrically but never past limit.
void growTo(std::vector<uint8_t>& out, size_t size, size_t limit) {
    if (size > out.capacity()) out.reserve(std::min(limit, std::max(size, out.capacity() * 2)));
    out.resize(size);
}

// Runs the inflate loop; the number of bytes produced, or nothing when the stream is refused.
// One byte past maxOutput is let in so that an output of exactly maxOutput still succeeds.
std::optional<size_t> inflateLoop(z_stream& zs, size_t maxOutput, std::vector<uint8_t>& out) {
    const size_t limit = maxOutput == std::numeric_limits<size_t>::max() ? maxOutput : maxOutput + 1;
    size_t produced = 0;
    for (;;) {
        const size_t room = std::min(outputStep, limit - produced);
        growTo(out, produced + room, limit);
        zs.next_out = out.data() + produced;
        zs.avail_out = uInt(room);
        const int rc = ::inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;
        if (produced > maxOutput) return std::nullopt;
        if (rc == Z_STREAM_END) return produced;
        // A stream cut short gives what it held before the cut, also when the cut falls
        // right after a full step (zlib then reports that it could not go on).
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) return produced;
        if (rc != Z_OK) return std::nullopt;
        if (zs.avail_in == 0 && zs.avail_out != 0) return produced;
    }
}

}  // namespace

bool PresetImage::inflate(const void* data, size_t length, size_t maxOutput,
                          std::vector<uint8_t>& out) {
    out.clear();
    if ((data == nullptr && length != 0) || !fitsZlibCounter(length)) return false;
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
    zs.avail_in = uInt(length);
    const std::optional<size_t> produced = inflateLoop(zs, maxOutput, out);
    inflateEnd(&zs);
    out.resize(produced.value_or(0));
    return !out.empty();
}

std::vector<uint8_t> PresetImage::inflate(const void* data, size_t length, size_t maxOutput) {
    std::vector<uint8_t> out;
    inflate(data, length, maxOutput, out);
    return out;
}

std::vector<uint8_t> PresetImage::deflate(const std::vector<uint8_t>& data) {
    if (!fitsZlibCounter(data.size())) return {};
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, -9, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = uInt(data.size());
    std::vector<uint8_t> out;
    size_t produced = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        out.resize(produced + outputStep);
        zs.next_out = out.data() + produced;
        zs.avail_out = uInt(outputStep);
        rc = ::deflate(&zs, Z_FINISH);
        produced += outputStep - zs.avail_out;
    }
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return {};
    out.resize(produced);
    return out;
}

}  // namespace orvel6

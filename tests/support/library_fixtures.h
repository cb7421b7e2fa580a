// Preset files and backup archives made in code, as the page hands them to the library
// gestures: base64 text of .orv6 files and of .orv6-backup archives, hostile ones included.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/base64.h"
#include "protocol/preset_image.h"
#include "protocol/zip.h"
#include "support/model_fixtures.h"

namespace orvel6::fixtures {

// A small preset with texts of its own; `seed` makes its sound differ from others.
inline PresetImage libraryPreset(const std::string& name, int category = 5, const std::string& description = "imported",
                                 const std::string& author = "tests", int seed = 0) {
    PresetImage p = quietPreset(2, name);
    p.category = uint8_t(category);
    p.description = description;
    p.author = author;
    p.groups[0].header[1] = uint8_t(seed & 0x7F);
    return p;
}

// The .orv6 file of an image, as base64.
inline std::string presetFile(const PresetImage& image) { return toBase64(image.toDeflated()); }

// An archive of these members, as base64.
inline std::string backupFile(const std::vector<zip::Entry>& members, uint16_t dosDate = 33, uint16_t dosTime = 0) {
    return toBase64(zip::write(members, dosDate, dosTime));
}

// An archive of one deflated member that inflates to `size` zero bytes while its directory
// claims `size` too: the reader's totals must refuse it.
inline std::string zeroBombFile(const std::string& name, size_t size) {
    std::vector<uint8_t> zeros(size);
    z_stream zs{};
    deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> deflated(deflateBound(&zs, uLong(size)));
    zs.next_in = zeros.data();
    zs.avail_in = uInt(size);
    zs.next_out = deflated.data();
    zs.avail_out = uInt(deflated.size());
    deflate(&zs, Z_FINISH);
    deflated.resize(zs.total_out);
    deflateEnd(&zs);
    const uint32_t crc = uint32_t(crc32(0L, zeros.data(), uInt(size)));

    std::vector<uint8_t> out;
    const auto put = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    const auto header = [&](uint32_t signature, bool central) {
        put(signature, 4);
        if (central) put(20, 2);
        put(20, 2);
        put(0, 2);
        put(8, 2);  // deflated
        put(0, 4);  // time and date
        put(crc, 4);
        put(uint32_t(deflated.size()), 4);
        put(uint32_t(size), 4);
        put(uint32_t(name.size()), 2);
        put(0, 2);
        if (central) {
            put(0, 2);  // comment length
            put(0, 2);  // disk
            put(0, 2);  // internal attributes
            put(0, 4);  // external attributes
            put(0, 4);  // the local header's offset
        }
        out.insert(out.end(), name.begin(), name.end());
    };
    header(0x04034B50, false);
    out.insert(out.end(), deflated.begin(), deflated.end());
    const uint32_t directoryAt = uint32_t(out.size());
    header(0x02014B50, true);
    const uint32_t directorySize = uint32_t(out.size()) - directoryAt;
    put(0x06054B50, 4);
    put(0, 4);
    put(1, 2);
    put(1, 2);
    put(directorySize, 4);
    put(directoryAt, 4);
    put(0, 2);
    return toBase64(out);
}

}  // namespace orvel6::fixtures

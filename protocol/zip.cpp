#include "protocol/zip.h"

#include "protocol/little_endian.h"
#include "protocol/preset_image.h"

namespace orvel6::zip {
namespace {

using le::put16;
using le::put32;

constexpr uint32_t localSignature = 0x04034B50;
constexpr uint32_t centralSignature = 0x02014B50;
constexpr uint32_t endSignature = 0x06054B50;
constexpr uint64_t localHeaderBytes = 30;
constexpr uint64_t centralHeaderBytes = 46;
constexpr uint64_t endRecordBytes = 22;
// How far before the end the end record is looked for: the longest comment and one byte more.
constexpr uint64_t endSearchBytes = endRecordBytes + 65536;
constexpr uint16_t version = 20;
constexpr uint16_t utf8Names = 0x0800;
constexpr uint16_t stored = 0;
constexpr uint16_t deflated = 8;

constexpr const char* notBackup = "not a backup file";
constexpr const char* noDirectory = "not a backup file (no directory)";
constexpr const char* damaged = "damaged backup file";
constexpr const char* unsupported = "unsupported compression in the backup file";

std::nullopt_t fail(std::string& error, std::string text) {
    error = std::move(text);
    return std::nullopt;
}

// The fields that the local and the central header share, from "version needed" to the
// extra field length.
void putCommonFields(std::vector<uint8_t>& out, uint16_t dosTime, uint16_t dosDate, uint32_t crc,
                     const Entry& e) {
    put16(out, version);
    put16(out, utf8Names);
    put16(out, stored);
    put16(out, dosTime);
    put16(out, dosDate);
    put32(out, crc);
    put32(out, uint32_t(e.data.size()));
    put32(out, uint32_t(e.data.size()));
    put16(out, uint16_t(e.name.size()));
    put16(out, 0);
}

// The archive as bounds-checked little-endian fields; every offset is 64-bit, so no sum of
// 32-bit fields can wrap around.
struct Archive {
    const std::vector<uint8_t>& bytes;

    bool has(uint64_t offset, uint64_t length) const {
        return offset <= bytes.size() && length <= bytes.size() - offset;
    }
    uint16_t u16(uint64_t at) const { return le::read16(&bytes[at]); }
    uint32_t u32(uint64_t at) const { return le::read32(&bytes[at]); }
};

struct Member {
    std::string name;
    uint16_t method = 0;
    uint64_t dataOffset = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t nextHeader = 0;
};

std::optional<uint64_t> findEndRecord(const Archive& a) {
    const uint64_t size = a.bytes.size();
    const uint64_t lowest = size > endSearchBytes ? size - endSearchBytes : 0;
    for (uint64_t at = size - endRecordBytes + 1; at-- > lowest;)
        if (a.u32(at) == endSignature) return at;
    return std::nullopt;
}

// The central header at `at` and what it says about its member's data; false when any of it
// lies outside the archive.
bool readMember(const Archive& a, uint64_t at, Member& m) {
    if (!a.has(at, centralHeaderBytes) || a.u32(at) != centralSignature) return false;
    const uint64_t nameLength = a.u16(at + 28);
    if (!a.has(at + centralHeaderBytes, nameLength)) return false;
    const uint64_t local = a.u32(at + 42);
    if (!a.has(local, localHeaderBytes) || a.u32(local) != localSignature) return false;
    m.name.assign(reinterpret_cast<const char*>(a.bytes.data() + at + centralHeaderBytes), nameLength);
    m.method = a.u16(at + 10);
    m.compressedSize = a.u32(at + 20);
    m.uncompressedSize = a.u32(at + 24);
    m.dataOffset = local + localHeaderBytes + a.u16(local + 26) + a.u16(local + 28);
    m.nextHeader = at + centralHeaderBytes + nameLength + a.u16(at + 30) + a.u16(at + 32);
    return a.has(m.dataOffset, m.compressedSize);
}

// The member's contents, counted against what is left of the archive's allowance.
std::optional<std::vector<uint8_t>> memberData(const Archive& a, const Member& m, uint64_t& allowance,
                                               std::string& error) {
    const uint8_t* data = a.bytes.data() + m.dataOffset;
    std::vector<uint8_t> out;
    if (m.method == stored) {
        if (m.compressedSize > allowance) return fail(error, damaged);
        out.assign(data, data + m.compressedSize);
    } else if (m.method == deflated) {
        // The stream read counts as well as what it makes: one that inflates to almost nothing
        // would otherwise be read again, in full, for every entry that points at it.
        if (m.compressedSize > allowance || m.uncompressedSize > allowance - m.compressedSize)
            return fail(error, damaged);
        allowance -= m.compressedSize;
        // One byte more than declared is enough to tell that the size is wrong.
        out = PresetImage::inflate(data, m.compressedSize, m.uncompressedSize + 1);
        if (out.size() != m.uncompressedSize)
            return fail(error, std::string(damaged) + " (" + m.name + ")");
    } else {
        return fail(error, unsupported);
    }
    allowance -= out.size();
    return out;
}

}  // namespace

std::vector<uint8_t> write(const std::vector<Entry>& entries, uint16_t dosDate, uint16_t dosTime) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> directory;
    uint16_t count = 0;
    for (const Entry& e : entries) {
        if (e.name.empty()) continue;
        const uint32_t offset = uint32_t(out.size());
        const uint32_t crc = crc32(e.data.data(), e.data.size());
        put32(out, localSignature);
        putCommonFields(out, dosTime, dosDate, crc, e);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.data.begin(), e.data.end());

        put32(directory, centralSignature);
        put16(directory, version);  // made by
        putCommonFields(directory, dosTime, dosDate, crc, e);
        put16(directory, 0);  // comment length
        put16(directory, 0);  // disk number start
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory.insert(directory.end(), e.name.begin(), e.name.end());
        ++count;
    }
    const uint32_t directoryOffset = uint32_t(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    put32(out, endSignature);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, uint32_t(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

std::optional<std::vector<Entry>> read(const std::vector<uint8_t>& bytes, std::string& error) {
    const Archive a{bytes};
    if (bytes.size() < endRecordBytes) return fail(error, notBackup);
    const std::optional<uint64_t> end = findEndRecord(a);
    if (!end) return fail(error, noDirectory);
    const unsigned count = a.u16(*end + 10);
    uint64_t at = a.u32(*end + 16);
    uint64_t allowance = maxTotalBytes;
    std::vector<Entry> entries;
    for (unsigned i = 0; i < count; ++i) {
        Member m;
        if (!readMember(a, at, m)) return fail(error, damaged);
        std::optional<std::vector<uint8_t>> data = memberData(a, m, allowance, error);
        if (!data) return std::nullopt;
        if (m.name.empty() || m.name.back() != '/') entries.push_back({std::move(m.name), std::move(*data)});
        at = m.nextHeader;
    }
    return entries;
}

}  // namespace orvel6::zip

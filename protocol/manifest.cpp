/*
 * Converts between the instrument's preset list and entries, and builds the packet that changes
 * one slot's texts. parse checks length, magic and version before it reads an entry, and write
 * lays out the same format from the same offsets. In both directions an entry's slot comes from
 * its place in the list. Texts for the packet are shortened by cutUtf8, whereas those written to
 * the list are cut by bytes alone.
 */
#include "protocol/manifest.h"

#include <algorithm>
#include <cstring>

#include "protocol/little_endian.h"
#include "protocol/sysex.h"

namespace orvel6::manifest {
namespace {

// A text field without its trailing zero bytes; zero bytes before the last other byte stay.
std::string readField(const uint8_t* p, size_t width) {
    size_t n = width;
    while (n > 0 && p[n - 1] == 0) --n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Copies a text into a zero-padded field, cut at the field's width.
void writeField(uint8_t* p, const std::string& text, size_t width) {
    // The field must already hold zeros, since a shorter text leaves the rest of it untouched. A
    // text that fills the field has no zero byte after it.
    std::memcpy(p, text.data(), std::min(text.size(), width));
}

Entry readEntry(const uint8_t* p, int index) {
    Entry e;
    const protocol::Slot slot = *protocol::slotAt(index);
    e.bank = slot.bank;
    e.sub = slot.sub;
    e.num = slot.num;
    e.name = readField(p + nameAt, nameBytes);
    e.category = p[categoryAt];
    e.description = readField(p + descriptionAt, descriptionBytes);
    e.author = readField(p + authorAt, authorBytes);
    // The format has no flag for an empty slot, so emptiness is derived from the contents. An
    // entry marked as not empty but with no texts and category 0 therefore comes back empty after
    // write and parse.
    e.empty = e.name.empty() && e.description.empty() && e.author.empty() && e.category == 0;
    return e;
}

bool isContinuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }

size_t sequenceLength(uint8_t lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

void appendText(std::vector<uint8_t>& out, const std::optional<std::string>& text) {
    if (text) out.insert(out.end(), text->begin(), text->end());
}

}  // namespace

std::optional<std::vector<Entry>> parse(const std::vector<uint8_t>& bytes, std::string& error) {
    // This is a lower bound only: bytes after the last entry are ignored. The reads of the head
    // and the entries below rely on it to stay inside the buffer.
    if (bytes.size() < listBytes) {
        error = "manifest too short (" + std::to_string(bytes.size()) + " bytes)";
        return std::nullopt;
    }
    if (std::memcmp(bytes.data(), magic, sizeof magic) != 0) {
        error = "bad manifest magic";
        return std::nullopt;
    }
    const uint32_t found = le::read32(&bytes[versionAt]);
    if (found != version) {
        error = "unsupported manifest version " + std::to_string(found);
        return std::nullopt;
    }
    std::vector<Entry> entries;
    entries.reserve(slotCount);
    for (int i = 0; i < slotCount; ++i) entries.push_back(readEntry(&bytes[entryAt(i)], i));
    return entries;
}

std::vector<uint8_t> write(const std::vector<Entry>& entries) {
    std::vector<uint8_t> out;
    out.reserve(listBytes);
    out.insert(out.end(), magic, magic + sizeof magic);
    le::put32(out, version);
    // Zeroing the whole body at once supplies both the padding of the texts and the contents of
    // empty entries.
    out.resize(listBytes, 0);
    for (int i = 0; i < slotCount; ++i) {
        uint8_t* p = &out[entryAt(i)];
        const protocol::Slot slot = *protocol::slotAt(i);
        p[slotAt] = slot.bank;
        p[slotAt + 1] = slot.sub;
        p[slotAt + 2] = slot.num;
        if (size_t(i) >= entries.size() || entries[size_t(i)].empty) continue;
        const Entry& e = entries[size_t(i)];
        writeField(p + nameAt, e.name, nameBytes);
        p[categoryAt] = e.category;
        writeField(p + descriptionAt, e.description, descriptionBytes);
        writeField(p + authorAt, e.author, authorBytes);
    }
    return out;
}

std::string cutUtf8(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    std::string cut = text.substr(0, limit);
    size_t lead = cut.size();
    while (lead > 0 && isContinuation(uint8_t(cut[lead - 1]))) --lead;
    if (lead == 0) return cut;  // nothing but continuation bytes: nothing to keep whole
    const uint8_t b = uint8_t(cut[lead - 1]);
    // Drops the last sequence when its lead byte promises more bytes than are left. For example,
    // the bytes 61 62 C3 A9 with a limit of 3 are cut to 61 62 C3; lead is 3, C3 needs 2 bytes and
    // 3 - 2 = 1 is there, so 61 62 remains.
    if (b >= 0xC0 && sequenceLength(b) > cut.size() - (lead - 1)) cut.resize(lead - 1);
    return cut;
}

std::vector<uint8_t> buildMetadataPacket(const std::optional<std::string>& name,
                                         const std::optional<int>& category,
                                         const std::optional<std::string>& description,
                                         const std::optional<std::string>& author) {
    const auto cut = [](const std::optional<std::string>& text, size_t limit) {
        return text ? std::optional<std::string>(cutUtf8(*text, limit)) : std::nullopt;
    };
    const auto n = cut(name, packetNameBytes);
    const auto d = cut(description, packetDescriptionBytes);
    const auto a = cut(author, packetAuthorBytes);
    // The cuts above hold each size to 64 at most, so it fits in one byte.
    const auto length = [](const std::optional<std::string>& t) { return uint8_t(t ? t->size() : 0); };
    // The flags tell an absent text from one that is present but empty, as both have length 0. The
    // name "Pad" with category 5 and nothing else gives 03 03 00 00, then 50 61 64 05: the
    // category has no length byte and follows the name.
    std::vector<uint8_t> packet{
        uint8_t((n ? 1 : 0) | (category ? 2 : 0) | (d ? 4 : 0) | (a ? 8 : 0)),
        length(n), length(d), length(a)};
    appendText(packet, n);
    if (category) packet.push_back(uint8_t(*category & 0xFF));
    appendText(packet, d);
    appendText(packet, a);
    return sysex::encode7bit(packet.data(), packet.size());
}

}  // namespace orvel6::manifest

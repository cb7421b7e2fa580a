// The instrument's table of its 216 preset slots, and the packet that renames or describes a slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/slots.h"

namespace orvel6::manifest {

// The list: a head of magic and version, then one entry per slot in slot order.
inline constexpr char magic[4] = {'P', 'R', 'O', 'M'};
inline constexpr uint32_t version = 1;
inline constexpr size_t versionAt = 4;
inline constexpr size_t headBytes = 8;
inline constexpr int slotCount = protocol::slotCount;
inline constexpr size_t entryBytes = 164;
inline constexpr size_t listBytes = headBytes + slotCount * entryBytes;  // 35,432

// An entry: the slot's bank, sub-bank and number (not read: the place gives the slot), then
// its texts, zero-padded, and its category.
inline constexpr size_t slotAt = 0;
inline constexpr size_t nameAt = 3;
inline constexpr size_t nameBytes = 32;
inline constexpr size_t categoryAt = 35;
inline constexpr size_t descriptionAt = 36;
inline constexpr size_t descriptionBytes = 96;
inline constexpr size_t authorAt = 132;
inline constexpr size_t authorBytes = 32;

// Where entry `index` (0..slotCount - 1) starts in the list.
constexpr size_t entryAt(int index) { return headBytes + entryBytes * size_t(index); }
// The inflate cap for the list the instrument sends: its size and a little room, since longer
// lists are read too.
inline constexpr size_t maxInflatedBytes = listBytes + 4096;

// Limits of the metadata packet's texts, in bytes.
inline constexpr size_t packetNameBytes = 32;
inline constexpr size_t packetDescriptionBytes = 64;
inline constexpr size_t packetAuthorBytes = 16;

struct Entry {
    uint8_t bank = 0;
    uint8_t sub = 0;
    uint8_t num = 0;
    std::string name;
    std::string description;
    std::string author;
    uint8_t category = 0;
    bool empty = true;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Exactly 216 entries in slot order, or nothing with error set.
std::optional<std::vector<Entry>> parse(const std::vector<uint8_t>& bytes, std::string& error);

// The list as the instrument sends it before deflating (listBytes): every entry carries its
// slot; texts (cut at their field's width) and category only where the entry is not empty.
// Entry i describes slot i; missing entries are empty, entries past the last slot are left out.
std::vector<uint8_t> write(const std::vector<Entry>& entries);

// The text cut to at most limit bytes without splitting a UTF-8 sequence at the end.
std::string cutUtf8(const std::string& text, size_t limit);

// The rename-and-describe payload, 7-bit packed; an absent field is not sent.
std::vector<uint8_t> buildMetadataPacket(const std::optional<std::string>& name,
                                         const std::optional<int>& category,
                                         const std::optional<std::string>& description,
                                         const std::optional<std::string>& author);

}  // namespace orvel6::manifest

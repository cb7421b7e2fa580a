// The instrument's table of its 216 preset slots, and the packet that renames or describes a slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel6::manifest {

inline constexpr int slotCount = 216;
inline constexpr size_t entryBytes = 164;
inline constexpr size_t listBytes = 8 + slotCount * entryBytes;  // 35,432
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

// The text cut to at most limit bytes without splitting a UTF-8 sequence at the end.
std::string cutUtf8(const std::string& text, size_t limit);

// The rename-and-describe payload, 7-bit packed; an absent field is not sent.
std::vector<uint8_t> buildMetadataPacket(const std::optional<std::string>& name,
                                         const std::optional<int>& category,
                                         const std::optional<std::string>& description,
                                         const std::optional<std::string>& author);

}  // namespace orvel6::manifest

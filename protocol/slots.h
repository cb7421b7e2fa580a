// The instrument's 216 preset slots: 6 banks of 6 sub-banks of 6 presets, addressed on the wire
// by bank, sub-bank and preset number (each 0..5) and counted 0..215 in the preset list.
#pragma once

#include <cstdint>
#include <optional>

namespace orvel6::protocol {

// Banks, sub-banks in a bank, presets in a sub-bank.
inline constexpr int slotsPerLevel = 6;
inline constexpr int slotCount = slotsPerLevel * slotsPerLevel * slotsPerLevel;  // 216

struct Slot {
    uint8_t bank = 0;
    uint8_t sub = 0;
    uint8_t num = 0;
    friend bool operator==(const Slot&, const Slot&) = default;
};

constexpr bool isSlotIndex(int index) { return index >= 0 && index < slotCount; }

// The 0..215 index of a slot; none when bank, sub-bank or number lies outside 0..5 (a 7 is
// not the first preset of the next sub-bank).
constexpr std::optional<int> slotIndex(int bank, int sub, int num) {
    const auto inRange = [](int v) { return v >= 0 && v < slotsPerLevel; };
    if (!inRange(bank) || !inRange(sub) || !inRange(num)) return std::nullopt;
    return (bank * slotsPerLevel + sub) * slotsPerLevel + num;
}
constexpr std::optional<int> slotIndex(const Slot& slot) { return slotIndex(slot.bank, slot.sub, slot.num); }

// The slot of a 0..215 index; none outside.
constexpr std::optional<Slot> slotAt(int index) {
    if (!isSlotIndex(index)) return std::nullopt;
    return Slot{uint8_t(index / (slotsPerLevel * slotsPerLevel)), uint8_t(index / slotsPerLevel % slotsPerLevel),
                uint8_t(index % slotsPerLevel)};
}

}  // namespace orvel6::protocol

// One preset as the instrument stores and exchanges it, its record container, and the raw
// deflate form in which presets travel and rest (.orv6 files, slot images, the plug-in state).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/slots.h"
#include "protocol/voice_group_image.h"

namespace orvel6 {

// Places in PresetImage::header.
namespace presetHeader {
inline constexpr size_t bank = 0;
inline constexpr size_t sub = 1;
inline constexpr size_t num = 2;
inline constexpr size_t ccIn = 3;
inline constexpr size_t ccOut = 4;
inline constexpr size_t unison = 5;
inline constexpr size_t spare = 6;  // not interpreted, kept
inline constexpr size_t selectedGroup = 7;
}  // namespace presetHeader

struct PresetImage {
    // The largest container read: real presets are a few kilobytes, the payload record alone
    // holds at most 65,535 bytes, and this leaves room for as much again in other records
    // several times over. The format could describe 16.7 MB, which only a crafted file uses.
    // The default cap of inflate.
    static constexpr size_t maxContainerBytes = size_t(256) << 10;
    static constexpr size_t nameBytes = 32;
    static constexpr size_t descriptionBytes = 96;
    static constexpr size_t authorBytes = 32;
    static constexpr size_t minPayloadBytes = 170;

    struct ContainerRecord {
        uint8_t type = 0;
        std::vector<uint8_t> data;
        friend bool operator==(const ContainerRecord&, const ContainerRecord&) = default;
    };

    // Indexed by the names of presetHeader.
    std::array<uint8_t, 8> header{0, 0, 0, 1, 1, 0, 0, 0};
    std::string name;
    std::string description;
    std::string author;
    uint8_t category = 0;
    std::vector<VoiceGroupImage> groups;
    int voiceKeyRows = 0;
    // Rows note, velocity, aftertouch, modwheel; columns the six voice keys.
    std::array<std::array<uint8_t, 6>, 4> voiceKeys{};
    // Raises voiceKeyRows to at least `rows` (at most 4), so that the container keeps a row just
    // edited; the rows added hold the values a container without them plays.
    void keepVoiceKeyRows(int rows);
    bool hasLink = false;
    bool link = false;
    std::vector<uint8_t> tail;
    std::vector<ContainerRecord> extraRecords;

    // Inflates, then reads the container. error is written only when the result is empty;
    // inflatedBytes, when given, receives the container's size, or the cap when the stream was
    // refused (inflating may have run up to it): what reading it cost.
    static std::optional<PresetImage> parse(const void* data, size_t length, std::string& error,
                                            size_t* inflatedBytes = nullptr);
    static std::optional<PresetImage> parseContainer(const std::vector<uint8_t>& container,
                                                     std::string& error);

    // Raw inflate of a whole stream; empty on failure. The output never grows past maxOutput:
    // a stream that would inflate to more is refused, however it is built.
    static std::vector<uint8_t> inflate(const void* data, size_t length,
                                        size_t maxOutput = maxContainerBytes);
    // The same into a caller's buffer, which keeps its storage between calls; false (and out
    // empty) on failure. It never grows out's storage past maxOutput + 1 bytes.
    static bool inflate(const void* data, size_t length, size_t maxOutput, std::vector<uint8_t>& out);
    // Raw deflate with the instrument's parameters (level 9, 512-byte window); empty on failure.
    static std::vector<uint8_t> deflate(const std::vector<uint8_t>& data);

    // Empty when a count or length does not fit its field: callers treat that as a failure.
    std::vector<uint8_t> toContainer() const;
    std::vector<uint8_t> toDeflated() const;

    // The same sound, whatever the slot, texts and voice keys.
    bool sameSound(const PresetImage& other) const;
    // "bank.sub.number", counted from 1.
    std::string slotName() const;
    // The slot of header bytes bank, sub and num, as they stand (not range-checked).
    protocol::Slot slot() const { return {header[presetHeader::bank], header[presetHeader::sub], header[presetHeader::num]}; }
    void setSlot(const protocol::Slot& s) {
        header[presetHeader::bank] = s.bank;
        header[presetHeader::sub] = s.sub;
        header[presetHeader::num] = s.num;
    }
    int activeModulations() const;

    friend bool operator==(const PresetImage&, const PresetImage&) = default;
};

}  // namespace orvel6

// The instrument's SysEx command numbers and the firmware each one needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/controls.h"
#include "protocol/firmware_version.h"

namespace orvel6::protocol {

enum class Cmd : uint8_t {
    WRITE_SLOT = 16,
    READ_SLOT = 17,
    SET_SETTINGS = 18,
    GET_SETTINGS = 19,
    GET_VERSION = 20,
    GET_UUID = 21,
    GET_SERIAL = 22,
    GET_EDIT_BUFFER_LEGACY = 23,
    GET_PRESET_LIST = 24,
    PRESET_LIST_CHANGED = 25,
    MOVE_SLOT = 26,
    SET_SLOT_METADATA = 27,
    SWAP_SLOTS = 28,
    DELETE_SLOT = 29,
    SET_SERIAL = 31,
    GET_COUNTERS = 32,
    SET_EDIT_BUFFER_LEGACY = 33,
    COPY_SLOT = 35,
    GET_EDIT_BUFFER = 36,
    SET_EDIT_BUFFER = 37,
    SET_CONTROL = 38,
    GET_DIAGNOSTICS = 39,
    SET_MODULATION = 40,
    NOTIFY = 41,
    SUBSCRIBE = 42,
    VOICE_KEY = 43,
    SET_MODE = 44,
    PANEL_KEY = 45,
    SET_PRESET_FLAGS = 46,
    SET_UNISON = 47,

    // Setters; each reader below is its setter plus readerOffset.
    SET_PRESET_CHANNEL = 48,
    SET_GROUP_CHANNELS = 49,
    SET_LOCAL_CONTROL = 50,
    SET_PGM_IN = 51,
    SET_PGM_OUT = 52,
    SET_POT_CATCHUP = 53,
    SET_LED_BRIGHTNESS = 54,
    SET_CATCHUP_DELTA = 55,
    SET_MOVE_DETECT_DELTA = 56,
    SET_MOVE_THRESHOLD = 57,
    SET_MOVE_HYSTERESIS = 58,
    SET_THD_LEVEL = 60,
    SET_EXT_IN_CONSUMER_LEVEL = 61,
    SET_VOICE_LEVEL_EXPONENT = 62,
    SET_MPE = 63,

    GET_PRESET_CHANNEL = 96,
    GET_GROUP_CHANNELS = 97,
    GET_LOCAL_CONTROL = 98,
    GET_PGM_IN = 99,
    GET_PGM_OUT = 100,
    GET_POT_CATCHUP = 101,
    GET_LED_BRIGHTNESS = 102,
    GET_CATCHUP_DELTA = 103,
    GET_MOVE_DETECT_DELTA = 104,
    GET_MOVE_THRESHOLD = 105,
    GET_MOVE_HYSTERESIS = 106,
    GET_THD_LEVEL = 108,
    GET_EXT_IN_CONSUMER_LEVEL = 109,
    GET_VOICE_LEVEL_EXPONENT = 110,
    GET_MPE = 111,

    ENTER_UPDATE_MODE = 121,
    FACTORY_RESET = 122,
};

inline constexpr uint8_t readerOffset = 48;

constexpr uint8_t number(Cmd cmd) { return static_cast<uint8_t>(cmd); }
constexpr Cmd readerOf(Cmd setter) { return static_cast<Cmd>(number(setter) + readerOffset); }
constexpr Cmd setterOf(Cmd reader) { return static_cast<Cmd>(number(reader) - readerOffset); }

// Control numbers that SET_CONTROL carries besides the parameters' own: the same as the
// channel protocol's.
inline constexpr uint8_t detachControl = cc::detach;
inline constexpr uint8_t modulationSourceControl = cc::modulationSource;
// Voice-group address meaning every group at once (Voice Group Link).
inline constexpr uint8_t allGroups = 127;

// Build stamps from which the instrument takes SET_UNISON, and takes paced frames 2 ms apart.
inline constexpr int64_t unisonBuildStamp = 2610020000;
inline constexpr int64_t fastPacingBuildStamp = 2609201647;
inline constexpr int fastPacingMs = 2;
inline constexpr int slowPacingMs = 10;

// Which firmware a command needs.
enum class Gate : uint8_t {
    Any,          // every firmware, also before the version is known
    NewProtocol,  // firmware 1.2 or later
    Legacy,       // firmware before 1.2
    Unison,       // firmware 1.2 or later with a build stamp of unisonBuildStamp or more
    Unknown,      // not a command of the set
};

// Firmware 1.2 or later; false while the version is unknown.
bool speaksNewProtocol(const std::optional<FirmwareVersion>& firmware);
// SET_UNISON may be sent; an unreadable build stamp counts as too old.
bool hasSetUnison(const std::optional<FirmwareVersion>& firmware);
// Milliseconds between paced frames for this firmware.
int chunkSpacingMs(const std::optional<FirmwareVersion>& firmware);

Gate gateOf(Cmd cmd);
// The command may be sent to this firmware. Gated commands are never sent while the version is
// unknown, the legacy ones included: a version answer always comes first.
bool allowed(Cmd cmd, const std::optional<FirmwareVersion>& firmware);

// Chunked uploads, which go out paced; every other command goes out one frame at a time.
bool isChunkedUpload(Cmd cmd);

// The texts the instrument answers GET_VERSION, GET_SERIAL and GET_UUID with are kept at most
// this long (a version with its build stamp takes 26 bytes, a serial at most 64).
inline constexpr size_t maxReaderTextBytes = 128;
// Such an answer as text, cut to maxReaderTextBytes without splitting a UTF-8 sequence.
std::string readerText(const std::vector<uint8_t>& payload);

}  // namespace orvel6::protocol

/*
 * Decides which commands may go to an instrument, judging by the firmware version it reported.
 * gateOf sorts a command into a class of firmware, and allowed turns that class into yes or no
 * through speaksNewProtocol and hasSetUnison. An absent version fails both of those tests, so
 * until one is known only the commands of Gate::Any pass. The version's build stamp also picks the
 * pause between paced frames.
 */
#include "protocol/commands.h"

#include <algorithm>

#include "protocol/manifest.h"

namespace orvel6::protocol {

namespace {

bool stampAtLeast(const FirmwareVersion& firmware, int64_t threshold) {
    const std::optional<int64_t> stamp = readBuildStamp(firmware.build);
    return stamp && *stamp >= threshold;
}

}  // namespace

bool speaksNewProtocol(const std::optional<FirmwareVersion>& firmware) {
    return firmware && (firmware->major > 1 || (firmware->major == 1 && firmware->minor >= 2));
}

bool hasSetUnison(const std::optional<FirmwareVersion>& firmware) {
    // speaksNewProtocol is false for an absent version, so the dereference after it is reached
    // only when there is a value.
    return speaksNewProtocol(firmware) && stampAtLeast(*firmware, unisonBuildStamp);
}

int chunkSpacingMs(const std::optional<FirmwareVersion>& firmware) {
    // Only the build stamp counts here, not the version number; an absent version or an unreadable
    // stamp gets the slower 10 ms.
    return firmware && stampAtLeast(*firmware, fastPacingBuildStamp) ? fastPacingMs : slowPacingMs;
}

Gate gateOf(Cmd cmd) {
    switch (cmd) {
        case Cmd::WRITE_SLOT:
        case Cmd::READ_SLOT:
        case Cmd::SET_SETTINGS:
        case Cmd::GET_SETTINGS:
        case Cmd::GET_VERSION:
        case Cmd::GET_UUID:
        case Cmd::GET_SERIAL:
        case Cmd::GET_PRESET_LIST:
        case Cmd::PRESET_LIST_CHANGED:
        case Cmd::MOVE_SLOT:
        case Cmd::SET_SLOT_METADATA:
        case Cmd::SWAP_SLOTS:
        case Cmd::DELETE_SLOT:
        case Cmd::SET_SERIAL:
        case Cmd::GET_COUNTERS:
        case Cmd::COPY_SLOT:
        case Cmd::GET_DIAGNOSTICS:
        case Cmd::NOTIFY:
        case Cmd::ENTER_UPDATE_MODE:
        case Cmd::FACTORY_RESET:
            return Gate::Any;
        case Cmd::GET_EDIT_BUFFER_LEGACY:
        case Cmd::SET_EDIT_BUFFER_LEGACY:
            return Gate::Legacy;
        case Cmd::GET_EDIT_BUFFER:
        case Cmd::SET_EDIT_BUFFER:
        case Cmd::SET_CONTROL:
        case Cmd::SET_MODULATION:
        case Cmd::SUBSCRIBE:
        case Cmd::VOICE_KEY:
        case Cmd::SET_MODE:
        case Cmd::PANEL_KEY:
        case Cmd::SET_PRESET_FLAGS:
            return Gate::NewProtocol;
        case Cmd::SET_UNISON:
            return Gate::Unison;
        default:
            break;
    }
    // The settings and service values: the system sends them to every firmware it has handshaken with.
    const uint8_t n = number(cmd);
    // Setters span 48 to 63 and readers 96 to 111, each with one number that the enum leaves out:
    // 58 + 1 = 59 and 106 + 1 = 107. So 59 lies inside the setter range and still comes out as
    // Unknown.
    const bool setter = n >= number(Cmd::SET_PRESET_CHANNEL) && n <= number(Cmd::SET_MPE);
    const bool reader = n >= number(Cmd::GET_PRESET_CHANNEL) && n <= number(Cmd::GET_MPE);
    const bool unnamed = n == number(Cmd::SET_MOVE_HYSTERESIS) + 1 || n == number(Cmd::GET_MOVE_HYSTERESIS) + 1;
    return (setter || reader) && !unnamed ? Gate::Any : Gate::Unknown;
}

bool allowed(Cmd cmd, const std::optional<FirmwareVersion>& firmware) {
    switch (gateOf(cmd)) {
        case Gate::Any:
            return true;
        case Gate::NewProtocol:
            return speaksNewProtocol(firmware);
        case Gate::Legacy:
            // speaksNewProtocol is also false for an absent version, so the version's presence is
            // tested separately; without that, legacy commands would pass before the version is
            // known.
            return firmware && !speaksNewProtocol(firmware);
        case Gate::Unison:
            return hasSetUnison(firmware);
        case Gate::Unknown:
            break;
    }
    return false;
}

bool isChunkedUpload(Cmd cmd) {
    return cmd == Cmd::WRITE_SLOT || cmd == Cmd::SET_SETTINGS || cmd == Cmd::SET_EDIT_BUFFER_LEGACY ||
           cmd == Cmd::SET_EDIT_BUFFER;
}

std::string readerText(const std::vector<uint8_t>& payload) {
    // One byte past the limit, so that a sequence split at the limit is seen and dropped.
    const size_t head = std::min(payload.size(), maxReaderTextBytes + 1);
    return manifest::cutUtf8(std::string(payload.begin(), payload.begin() + std::ptrdiff_t(head)), maxReaderTextBytes);
}

}  // namespace orvel6::protocol

// Random control changes and notifications on a model holding a random image; the model's
// ranges must hold after every step.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_seeds.h"
#include "model/device_model.h"

namespace {

using orvel6::DeviceModel;
using orvel6::PresetImage;
using orvel6::VoiceGroupImage;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool empty() const { return at >= size; }
    // Past the end this yields 0 without moving on, so a short input still builds a complete image
    // and a step cut off midway finishes with zeros.
    uint8_t byte() { return at < size ? data[at++] : 0; }
    float anyFloat() {
        uint32_t bits = uint32_t(byte()) | uint32_t(byte()) << 8 | uint32_t(byte()) << 16 | uint32_t(byte()) << 24;
        float f;
        // Copies the bits unchanged, so 0x7F800000 becomes infinity; a pointer cast would break
        // the aliasing rules.
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
};

VoiceGroupImage readGroup(Reader& in) {
    VoiceGroupImage g;
    for (auto& b : g.header) b = in.byte();
    // Up to 7 voices, each any byte, so numbers above 63 reach the model too.
    for (int n = in.byte() % 8; n > 0; --n) g.voices.push_back(in.byte());
    // A few stored floats of any bit pattern, NaN and infinities included.
    g.setValue(in.byte() % 32, in.anyFloat());
    g.setNonModulated(in.byte() % 29, in.anyFloat());
    return g;
}

PresetImage readImage(Reader& in) {
    PresetImage image;
    for (auto& b : image.header) b = in.byte();
    image.link = (in.byte() & 1) != 0;
    // Up to 8 groups, more than the indices 0 to 5 that checkInvariants accepts.
    for (int n = in.byte() % 9; n > 0; --n) image.groups.push_back(readGroup(in));
    return image;
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool within(int v, int low, int high) { return v >= low && v <= high; }

void checkInvariants(const DeviceModel& m) {
    check(within(m.playingVoices, 0, 63));
    check(within(m.selectedGroup, 0, 5));
    check(within(m.deviceGroup, -1, 5));
    check(within(m.lastSentGroup, -1, 5));
    check(within(m.presetChannel, 1, 16));
    for (int g : m.selectedGroups) check(within(g, 0, 5));
    for (int g = 0; g < DeviceModel::groupCount; ++g) {
        check(within(m.groupVoices[size_t(g)], 0, 63));
        check(within(m.groupChannels[size_t(g)], 1, 16));
        check(within(m.selectedSource[size_t(g)], -1, 8));
    }
    for (int c = 0; c < DeviceModel::channelCount; ++c) {
        check(within(m.rxSource[size_t(c)], -1, 8));
        check(within(m.rxDestination[size_t(c)], -1, 31));
    }
    // These values are computed from the image, so they must stay within a byte even where it
    // stores NaN or infinity.
    for (int g = 0; g < DeviceModel::groupCount; ++g)
        for (const orvel6::protocol::Parameter& p : orvel6::protocol::parameters) {
            check(within(m.parameterValue(g, p), 0, 255));
            check(within(m.originalValue(g, p), 0, 255));
        }
}

// The parity of the first byte picks the kind. An even one takes three more bytes: 0, 2, 109, 3
// sets controller 109 on channel 2 to 3. An odd one takes four.
void step(DeviceModel& m, Reader& in) {
    uint8_t kind = in.byte();
    if (kind % 2 == 0) {
        int channel = in.byte() % 18;  // 0 and 17 are not MIDI channels
        int cc = in.byte() & 0x7F;
        int value = in.byte() & 0x7F;
        m.applyControlChange(channel, cc, value);
        return;
    }
    int type = in.byte() % 21;
    int target = in.byte();
    // Two 7-bit halves, high one first: 0x7F, 0x7F gives 127 * 128 + 127 = 16383.
    int value = (in.byte() & 0x7F) << 7;
    value |= in.byte() & 0x7F;
    uint8_t slotBefore[3] = {};
    if (m.editBuffer)
        for (size_t i = 0; i < 3; ++i) slotBefore[i] = m.editBuffer->header[i];
    m.applyNotify(type, target, 0, value);
    // A random image may already hold slot bytes above 5, so they cannot simply be required to be
    // small. Type 10 must either leave all three as they were or leave all three at 5 or below.
    if (type == 10 && m.editBuffer) {
        bool unchanged = true, valid = true;
        for (size_t i = 0; i < 3; ++i) {
            unchanged = unchanged && m.editBuffer->header[i] == slotBefore[i];
            valid = valid && m.editBuffer->header[i] <= 5;
        }
        check(unchanged || valid);
    }
}

orvel6::fuzz::Seeds seeds() {
    // An image with a voice byte of 40 and a group source of 200, then the panel edits a cell,
    // detaches a source, moves a voice and renumbers the slot.
    std::vector<uint8_t> hostile = {3, 0, 0, 0, 1, 1, 0, 0, 9, 1, 2};
    for (int g = 0; g < 2; ++g) {
        const uint8_t header[9] = {uint8_t(g), 1, 1, 0, 0, 0, 0, 200, 7};
        hostile.insert(hostile.end(), header, header + 9);
        // Two voices, 40 and the group number, then twice an index with the four bytes of a float.
        hostile.insert(hostile.end(), {2, 40, uint8_t(g), 3, 0, 0, 0xC0, 0x7F, 1, 0, 0, 0x80, 0x7F});
    }
    // Five control changes of four bytes each, then three notifications of five, the first being
    // type 10 with value 16383.
    hostile.insert(hostile.end(), {0, 2, 109, 3, 0, 2, 110, 7, 0, 2, 111, 127, 0, 3, 9, 35, 0, 3, 118, 4,
                                   1, 10, 0, 0x7F, 0x7F, 1, 18, 127, 0, 0x1F, 1, 9, 200, 0x7F, 0x7F});
    return {hostile, {}, {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 8, 1, 9, 3, 0x7F, 0x7F}};
}

}  // namespace

ORVEL6_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    DeviceModel m;
    uint8_t withEditBuffer = in.byte();
    PresetImage image = readImage(in);
    // The two low bits are independent: the image can be applied, stored as the original, both or
    // neither.
    if (withEditBuffer & 1) m.applyImage(image);
    if (withEditBuffer & 2) m.original = image;
    checkInvariants(m);
    // Ends because each step consumes at least its kind byte.
    while (!in.empty()) {
        step(m, in);
        checkInvariants(m);
    }
    return 0;
}

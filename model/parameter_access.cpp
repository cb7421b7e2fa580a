// Reading and writing parameters and modulation cells of the edit buffer's voice groups.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "model/device_model.h"
#include "model/parameter_location.h"
#include "model/scaling.h"

namespace orvel6 {

namespace {

using Kind = ParameterLocation::Kind;

// A negative default in the table reads as 0.
int defaultOf(const protocol::Parameter& p) { return p.defaultValue > 0 ? p.defaultValue : 0; }

// The stored number for a 7-bit value, by the row's kind.
int storedNumber(const protocol::Parameter& p, int value7) {
    // A switch splits at 64: 63 is stored as 0 and 64 as 1.
    if (p.kind == protocol::kindSwitch) return value7 >= 64 ? 1 : 0;
    if (p.kind == protocol::kindChoice) return protocol::choiceForValue(p, value7);
    return value7;
}

// Clamped before the cast, so that 300 becomes 255 instead of wrapping to 44.
uint8_t toByte(int n) { return static_cast<uint8_t>(std::clamp(n, 0, 255)); }

void storeSwitch(VoiceGroupImage& g, int index, int n) {
    // The pitch bend depth is stored in semitones, not as the choice number; valueOf converts it
    // back with pitchbendChoice.
    if (index == switchByte::pitchbendDepth) {
        g.setSwitchByte(index, toByte(pitchbendSemitones(n)));
        return;
    }
    g.setSwitchByte(index, toByte(n));
    // The instrument loops only legato envelopes.
    if (index == switchByte::loop && n != 0) g.setSwitchByte(switchByte::legato, 1);
    // The same rule from the other side: turning legato off also turns the loop off, so no write
    // here leaves a loop without legato.
    if (index == switchByte::legato && n == 0) g.setSwitchByte(switchByte::loop, 0);
}

void storeLfoSwitch(VoiceGroupImage& g, int lfo, int field, int n) {
    g.setLfoSwitch(lfo, field, toByte(n));
    // A single-shot LFO always restarts with the key.
    if (field == lfoField::single && n != 0) g.setLfoSwitch(lfo, lfoField::kbReset, 1);
    // Switching the key restart off ends single-shot too, so the pair stays consistent whichever
    // of the two is written.
    if (field == lfoField::kbReset && n == 0) g.setLfoSwitch(lfo, lfoField::single, 0);
}

}  // namespace

// Null means no edit buffer or a group number outside the image. Callers have to test for it.
const VoiceGroupImage* DeviceModel::editGroup(int group) const {
    if (!editBuffer || group < 0 || size_t(group) >= editBuffer->groups.size()) return nullptr;
    return &editBuffer->groups[size_t(group)];
}

VoiceGroupImage* DeviceModel::editGroup(int group) {
    // Reuses the const overload's checks. Casting const away is valid because this object is not
    // const here.
    return const_cast<VoiceGroupImage*>(std::as_const(*this).editGroup(group));
}

// Continuous values come back scaled to 7 bits, but switches and choices as their stored number: a
// switch that is on reads as 1, not 127.
int DeviceModel::valueOf(const VoiceGroupImage& group, const protocol::Parameter& p) {
    ParameterLocation at = locate(p);
    switch (at.kind) {
    case Kind::None: return 0;
    case Kind::Value: return floatTo7bit(group.value(at.index));
    case Kind::NonModulated: return floatTo7bit(group.nonModulated(at.index));
    case Kind::Switch: {
        int stored = group.switchByte(at.index);
        return at.index == switchByte::pitchbendDepth ? pitchbendChoice(stored) : stored;
    }
    case Kind::LfoSwitch: return group.lfoSwitch(at.lfo, at.index);
    case Kind::Hold:
    case Kind::ExtIn:
    case Kind::NotePriority: return group.header[size_t(at.index)];
    }
    return 0;
}

// Continuous parameters keep their full resolution here, without the 7-bit rounding of valueOf;
// the other kinds are its integer as a float.
float DeviceModel::floatOf(const VoiceGroupImage& group, const protocol::Parameter& p) {
    ParameterLocation at = locate(p);
    if (at.kind == Kind::Value) return group.value(at.index);
    if (at.kind == Kind::NonModulated) return group.nonModulated(at.index);
    return static_cast<float>(valueOf(group, p));
}

int DeviceModel::parameterValue(int group, const protocol::Parameter& p) const {
    const VoiceGroupImage* g = editGroup(group);
    return g != nullptr ? valueOf(*g, p) : defaultOf(p);
}

int DeviceModel::originalValue(int group, const protocol::Parameter& p) const {
    if (original && group >= 0 && size_t(group) < original->groups.size())
        return valueOf(original->groups[size_t(group)], p);
    // With no original to compare with, the current value stands in, so the parameter shows as
    // unchanged.
    return parameterValue(group, p);
}

float DeviceModel::parameterFloat(int group, const protocol::Parameter& p) const {
    const VoiceGroupImage* g = editGroup(group);
    return g != nullptr ? floatOf(*g, p) : 0.5f;
}

// value and value7 are two forms of one setting and the location decides which is stored, so
// callers must pass a matching pair. False means nothing was written and dirty is untouched.
bool DeviceModel::setParameter(int group, const protocol::Parameter& p, float value, int value7) {
    VoiceGroupImage* g = editGroup(group);
    if (g == nullptr) return false;
    ParameterLocation at = locate(p);
    int n = storedNumber(p, value7);
    switch (at.kind) {
    case Kind::None: return false;
    case Kind::Value: g->setValue(at.index, value); break;
    case Kind::NonModulated: g->setNonModulated(at.index, value); break;
    case Kind::Switch: storeSwitch(*g, at.index, n); break;
    case Kind::LfoSwitch: storeLfoSwitch(*g, at.lfo, at.index, n); break;
    case Kind::Hold:
    case Kind::ExtIn:
    case Kind::NotePriority: g->header[size_t(at.index)] = toByte(n); break;
    }
    // The selected LFO is held in the switch byte, the group header and the model's selectedLfo.
    // All are kept in step, because the detach handling in applyControlChange picks its source
    // from selectedLfo.
    if (at.kind == Kind::Switch && at.index == switchByte::lfoSelect) {
        g->header[groupHeader::selectedLfo] = toByte(n);
        // Images may hold more groups than the model tracks.
        if (group < groupCount) selectedLfo[size_t(group)] = n;
    }
    dirty = true;
    return true;
}

bool DeviceModel::setModulation(int group, int source, int destination, float depth, bool positive, bool enabled) {
    VoiceGroupImage* g = editGroup(group);
    if (g == nullptr || !isModulationSource(source) || !isModulationDestination(destination)) return false;
    // The image takes the destination before the source, the reverse of this method's parameters.
    // Both are integers, so a swap would compile unnoticed.
    g->setModulation(destination, source, clampUnit(depth), positive ? 1.0f : -1.0f, enabled);
    dirty = true;
    return true;
}

bool DeviceModel::setDetached(int group, int source, bool detached) {
    VoiceGroupImage* g = editGroup(group);
    // The source is checked before the image is touched, so a refused call leaves dirty as it was.
    if (g == nullptr || !isModulationSource(source)) return false;
    g->setDetached(source, detached);
    dirty = true;
    return true;
}

}  // namespace orvel6

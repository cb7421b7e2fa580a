/*
 * Runs the plug-in inside an LV2 host. The descriptor's C functions turn the handle back into an
 * LV2Wrapper, which owns the plug-in and is also its host delegate. Each run call opens the MIDI
 * output, takes in control ports and events, renders audio and closes the MIDI output, in that
 * order. The editor, in the same binary, reaches the same object through a table of functions, and
 * while it is open, parameter moves made by the plug-in go to the host through it. The port values
 * in seen link the audio thread with the opening of the editor.
 */
#include "framework/lv2_plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "framework/lv2_internal.h"
#include "framework/resources.h"

namespace iplug {
namespace {

// The host's integer ids for the URIs used here, mapped once at creation so that the audio thread
// only compares integers.
struct Urids {
    explicit Urids(const LV2_URID_Map& map) {
        auto m = [&](const char* uri) { return map.map(map.handle, uri); };
        midiEvent = m(LV2_MIDI__MidiEvent);
        timePosition = m(LV2_TIME__Position);
        timeBeatsPerMinute = m(LV2_TIME__beatsPerMinute);
        timeSpeed = m(LV2_TIME__speed);
        atomString = m(LV2_ATOM__String);
        atomChunk = m(LV2_ATOM__Chunk);
        state = m(LV2StateUri(LV2PluginConfig()).c_str());
    }
    LV2_URID midiEvent, timePosition, timeBeatsPerMinute, timeSpeed, atomString, atomChunk, state;
};

// A number atom of any of the kinds a host may use for a time property.
bool atomNumber(const LV2_Atom* atom, LV2_Atom_Forge& forge, double& out) {
    // A NaN is written to out before the function returns false, so callers must look at the
    // result before using out.
    if (!atom) return false;
    if (atom->type == forge.Float) out = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    else if (atom->type == forge.Double) out = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    else if (atom->type == forge.Int) out = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    else if (atom->type == forge.Long) out = double(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    else return false;
    return !std::isnan(out);
}

// The name of the program the plug-in runs in: LV2 does not name its host.
std::string programName() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name.empty() ? std::string("LV2 host") : name;
}

}  // namespace

// Borrows the host's port buffers and the editor, and owns neither. A port's pointer is null until
// it is connected, and each reader tests for that.
class LV2Wrapper : public IHostDelegate {
public:
    LV2Wrapper(const LV2_URID_Map& map, const std::string& bundlePath) : urids(map) {
        lv2_atom_forge_init(&forge, const_cast<LV2_URID_Map*>(&map));
        // The plug-in's resources (the init preset, the page) are the bundle's.
        std::string folder = bundlePath;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        // This has to be in place before the plug-in is created, since its constructor may already
        // look for files. The loop above drops trailing slashes but leaves a lone "/" as it is.
        SetResourcePathOverride(folder);
        // The plug-in may call back during its construction: side is still null and forging false,
        // so parameter moves and MIDI are dropped.
        plugin = CreateLV2Plugin(InstanceInfo{this});
        const int n = plugin->NParams();
        ports = LV2Ports{n};
        controls.assign(size_t(n), nullptr);
        seen = std::make_unique<std::atomic<float>[]>(size_t(n));
        // NaN equals nothing, so the first number read from each port counts as new, and an editor
        // opened before the first run writes every parameter to the host.
        for (int i = 0; i < n; ++i) seen[size_t(i)].store(std::numeric_limits<float>::quiet_NaN());
        outputs.assign(size_t(plugin->NOutputChannels()), nullptr);
        plugin->HostIdentified(programName());
    }

    ~LV2Wrapper() override {
        // A host that cleans the plug-in up before its UI: the editor closes first.
        if (side) closeEditor();
        // Destroyed by hand while the members declared after it still exist, because its
        // destructor may still call this delegate.
        plugin.reset();
    }

    void connect(uint32_t port, void* data) {
        const int p = int(port);
        if (p < ports.parameters) controls[size_t(p)] = static_cast<const float*>(data);
        else if (p == ports.midiIn()) midiIn = static_cast<const LV2_Atom_Sequence*>(data);
        else if (p == ports.midiOut()) midiOut = static_cast<LV2_Atom_Sequence*>(data);
        else if (p >= ports.audioOut(0) && p < ports.audioOut(int(outputs.size())))
            outputs[size_t(p - ports.audioOut(0))] = static_cast<float*>(data);
    }

    void run(uint32_t frames) {
        // Opened first, because control moves and incoming events may already make the plug-in
        // send MIDI. Controls come before audio so that this run is rendered with the new values.
        beginMidiOut();
        readControls();
        readEvents();
        processAudio(frames);
        endMidiOut();
    }

    // --- state ---
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) {
        IByteChunk chunk;
        if (!plugin->SerializeState(chunk)) return LV2_STATE_ERR_UNKNOWN;
        // Stored as a string: the chunk is the plug-in's text, with no zero inside.
        std::vector<uint8_t> text(chunk.Bytes());
        // An LV2 string's size includes its terminating zero: a text of 3 bytes is stored as 4.
        // restore takes the zero off again.
        text.push_back(0);
        return store(handle, urids.state, text.data(), text.size(), urids.atomString,
                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
        size_t size = 0;
        uint32_t type = 0;
        uint32_t flags = 0;
        const void* data = retrieve(handle, urids.state, &size, &type, &flags);
        if (!data) return LV2_STATE_ERR_NO_PROPERTY;
        if (type != urids.atomString && type != urids.atomChunk) return LV2_STATE_ERR_BAD_TYPE;
        const auto* bytes = static_cast<const uint8_t*>(data);
        // A string's terminating zero is not part of the plug-in's text.
        if (type == urids.atomString && size > 0 && bytes[size - 1] == 0) --size;
        if (size > size_t(std::numeric_limits<int>::max())) return LV2_STATE_ERR_UNKNOWN;
        IByteChunk chunk;
        chunk.PutBytes(bytes, size);
        plugin->UnserializeState(chunk, 0);
        return LV2_STATE_SUCCESS;
    }

    // --- editor ---
    bool openEditor(IEditorView& view, LV2EditorSide& editorSide) {
        // One editor at a time; a second one is refused. side is set before OpenWindow, so that
        // what the plug-in changes while opening also reaches the host.
        if (side) return false;
        side = &editorSide;
        plugin->OpenWindow(view);
        // What the plug-in set while no editor was open reaches the host now.
        for (int i = 0; i < ports.parameters; ++i) {
            const float plain = float(plugin->GetParam(i)->Value());
            // The negated comparison is true for a port that was never read, whose seen value is
            // NaN. Both sides are floats, since a double such as 0.1 does not equal its float
            // copy.
            if (!(plain == seen[size_t(i)].load())) side->WriteParameter(i, plain);
        }
        return true;
    }
    void closeEditor() {
        // side stays set during CloseWindow, so that OnUIClose can still finish a gesture;
        // afterwards the UI may destroy it.
        plugin->CloseWindow();
        side = nullptr;
    }
    IPlugAPIBase& Plugin() { return *plugin; }

    // IHostDelegate
    bool IsStandalone() const override { return false; }
    void BeginInformHostOfParamChange(int index) override {
        if (side) side->Touch(index, true);
    }
    void InformHostOfParamChange(int index, double normalized) override {
        // With no editor open LV2 offers no way to set an input port: the host keeps its value
        // until the editor opens again, and the plug-in keeps its own meanwhile.
        if (side) side->WriteParameter(index, float(plugin->GetParam(index)->FromNormalized(normalized)));
    }
    void EndInformHostOfParamChange(int index) override {
        if (side) side->Touch(index, false);
    }
    void SendMidiMsg(const IMidiMsg& msg) override {
        // A message can be written only between beginMidiOut and endMidiOut; one sent at another
        // time is dropped.
        if (!forging) return;
        const uint8_t bytes[3] = {msg.mStatus, msg.mData1, msg.mData2};
        // Program change (0xC0 to 0xCF) and channel pressure (0xD0 to 0xDF) carry one data byte,
        // so their length is 2.
        const uint32_t length = msg.mStatus >= 0xC0 && msg.mStatus <= 0xDF ? 2 : 3;
        // Each forge call returns 0 when the buffer is full, and the rest is then skipped. Event
        // times are in frames, and a negative offset becomes 0.
        if (!lv2_atom_forge_frame_time(&forge, std::max(0, msg.mOffset))) return;
        if (!lv2_atom_forge_atom(&forge, length, urids.midiEvent)) return;
        lv2_atom_forge_write(&forge, bytes, length);
    }
    void EditorResized(int width, int height) override {
        if (side) side->Resize(width, height);
    }
    ITimeInfo TimeInfo() const override { return time; }

private:
    // A port that moved since the last block, to a value the plug-in does not hold already, is a
    // move of the host's; a port that follows what the editor wrote is not. Audio thread: the
    // parameter's value and the Instance's moved flags are atomics.
    void readControls() {
        for (int i = 0; i < ports.parameters; ++i) {
            const float* port = controls[size_t(i)];
            if (!port) continue;
            const float v = *port;
            if (v == seen[size_t(i)].load() || std::isnan(v)) continue;
            // Stored even when the move turns out to be none, so that openEditor compares with
            // what the port really holds.
            seen[size_t(i)].store(v);
            IParam* p = plugin->GetParam(i);
            // Compared as the parameter would hold it: a port default between two steps is no move.
            const double normalized = p->ToNormalized(v);
            if (p->FromNormalized(normalized) == p->Value()) continue;
            plugin->HostSetParameterNormalized(i, normalized);
        }
    }

    void readEvents() {
        if (!midiIn) return;
        LV2_ATOM_SEQUENCE_FOREACH(midiIn, ev) {
            if (ev->body.type == urids.midiEvent) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(ev + 1);
                const uint32_t size = ev->body.size;
                // Channel messages only; the plug-in takes no SysEx from the host.
                if (size < 1 || size > 3 || bytes[0] < 0x80 || bytes[0] >= 0xF0) continue;
                IMidiMsg msg;
                msg.mOffset = int(std::min<int64_t>(ev->time.frames, std::numeric_limits<int>::max()));
                msg.mStatus = bytes[0];
                msg.mData1 = size > 1 ? bytes[1] : 0;
                msg.mData2 = size > 2 ? bytes[2] : 0;
                // All events of the run are delivered before any of its audio is rendered; mOffset
                // tells the plug-in where each belongs.
                plugin->ProcessMidiMsg(msg);
            } else if (lv2_atom_forge_is_object_type(&forge, ev->body.type)) {
                const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
                if (obj->body.otype == urids.timePosition) readPosition(obj);
            }
        }
    }

    void readPosition(const LV2_Atom_Object* obj) {
        const LV2_Atom* bpm = nullptr;
        const LV2_Atom* speed = nullptr;
        // Only properties found in the object are set, so the pointers start as null, and a
        // missing tempo or speed leaves the last value in time.
        lv2_atom_object_get(obj, urids.timeBeatsPerMinute, &bpm, urids.timeSpeed, &speed, 0);
        double v = 0;
        if (atomNumber(bpm, forge, v)) time.mTempo = v;
        if (atomNumber(speed, forge, v)) time.mTransportIsRunning = v != 0.0;
    }

    void processAudio(uint32_t frames) {
        uint32_t done = 0;
        // The plug-in works in doubles and the ports in floats, so audio passes through buffers of
        // 256 frames: 1000 frames are rendered as 256, 256, 256 and 232. The test is at the loop's
        // end, so a run of 0 frames still makes one ProcessBlock call. The buffers are not cleared
        // in between, so the plug-in must fill every sample.
        do {
            const uint32_t n = std::min<uint32_t>(frames - done, blockFrames);
            std::array<sample*, maxChannels> channels{};
            for (size_t c = 0; c < outputs.size() && c < maxChannels; ++c) channels[c] = buffers[c].data();
            plugin->ProcessBlock(nullptr, channels.data(), int(n));
            for (size_t c = 0; c < outputs.size() && c < maxChannels; ++c) {
                if (!outputs[c]) continue;
                for (uint32_t k = 0; k < n; ++k) outputs[c][done + k] = float(buffers[c][k]);
            }
            done += n;
        } while (done < frames);
    }

    void beginMidiOut() {
        forging = false;
        if (!midiOut) return;
        // The host gives the buffer's capacity in the atom's size.
        const uint32_t capacity = midiOut->atom.size;
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(midiOut), capacity);
        forging = lv2_atom_forge_sequence_head(&forge, &sequence, 0) != 0;
        if (!forging) {
            // Too small even for the sequence's header: an empty one, if it fits at all.
            if (capacity >= sizeof(LV2_Atom)) {
                midiOut->atom.size = 0;
                midiOut->atom.type = 0;
            }
        }
    }
    void endMidiOut() {
        if (forging) lv2_atom_forge_pop(&forge, &sequence);
        // Keeps a later SendMidiMsg from writing to the host's buffer once run has returned.
        forging = false;
    }

    static constexpr uint32_t blockFrames = 256;
    static constexpr size_t maxChannels = 8;

    Urids urids;
    LV2_Atom_Forge forge{};
    LV2_Atom_Forge_Frame sequence{};
    bool forging = false;
    std::unique_ptr<IPlugAPIBase> plugin;
    LV2Ports ports{0};
    std::vector<const float*> controls;
    // The last value read from each control port; written by the audio thread, read by the
    // editor's opening on the main thread.
    std::unique_ptr<std::atomic<float>[]> seen;
    const LV2_Atom_Sequence* midiIn = nullptr;
    LV2_Atom_Sequence* midiOut = nullptr;
    std::vector<float*> outputs;
    std::array<std::array<sample, blockFrames>, maxChannels> buffers{};
    ITimeInfo time;
    // Belongs to the caller of openEditor; set from there until closeEditor, and null otherwise.
    LV2EditorSide* side = nullptr;
};

namespace {

// The cast checks nothing: the handle must be the LV2Wrapper pointer that instantiate returned,
// not a pointer to its IHostDelegate base.
LV2Wrapper* wrapper(void* handle) { return static_cast<LV2Wrapper*>(handle); }

LV2_Handle instantiate(const LV2_Descriptor*, double, const char* bundlePath, const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    // The feature list ends with a null pointer. Without the URID map no id can be looked up, so
    // creation fails.
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
        if (std::strcmp((*f)->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>((*f)->data);
    }
    if (!map || !bundlePath) return nullptr;
    try {
        // Exceptions must not cross into the host's C code, so a failed construction becomes a
        // null handle.
        return new LV2Wrapper(*map, bundlePath);
    } catch (...) {
        return nullptr;
    }
}

void connectPort(LV2_Handle h, uint32_t port, void* data) { wrapper(h)->connect(port, data); }
void activate(LV2_Handle) {}
void run(LV2_Handle h, uint32_t frames) { wrapper(h)->run(frames); }
void deactivate(LV2_Handle) {}
void cleanup(LV2_Handle h) { delete wrapper(h); }

LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*) {
    return wrapper(h)->save(store, handle);
}

LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*) {
    return wrapper(h)->restore(retrieve, handle);
}

const LV2_State_Interface stateInterface = {save, restore};

// The entries are matched to the struct's fields by position, so their order must follow its
// declaration.
const LV2EditorInterface editorInterface = {
    [](void* h, IEditorView* view, LV2EditorSide* side) {
        return view && side && wrapper(h)->openEditor(*view, *side);
    },
    [](void* h) { wrapper(h)->closeEditor(); },
    [](void* h, const char* json) { wrapper(h)->Plugin().OnMessageFromWebView(json); },
    [](void* h, int* width, int* height) {
        const Config& c = wrapper(h)->Plugin().GetConfig();
        *width = LimitEditorSize(*width, c.plugMinWidth, c.plugMaxWidth);
        *height = LimitEditorSize(*height, c.plugMinHeight, c.plugMaxHeight);
        wrapper(h)->Plugin().HostResizedEditor(*width, *height);
    },
    [](void* h, int* width, int* height) {
        *width = wrapper(h)->Plugin().GetEditorWidth();
        *height = wrapper(h)->Plugin().GetEditorHeight();
    },
    [](void* h) { return wrapper(h)->Plugin().GetCustomUrlScheme(); },
};

const void* extensionData(const char* uri) {
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return &stateInterface;
    if (LV2EditorUri(LV2PluginConfig()) == uri) return &editorInterface;
    return nullptr;
}

}  // namespace

const LV2EditorInterface& lv2::EditorInterface() { return editorInterface; }

}  // namespace iplug

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    // Static, because the descriptor points into this string for as long as the library is loaded.
    // The host counts the index up until it gets null, so only index 0 answers.
    static const std::string uri = iplug::LV2PluginUri(iplug::LV2PluginConfig());
    static const LV2_Descriptor descriptor = {uri.c_str(),          iplug::instantiate, iplug::connectPort,
                                              iplug::activate,      iplug::run,         iplug::deactivate,
                                              iplug::cleanup,       iplug::extensionData};
    return index == 0 ? &descriptor : nullptr;
}

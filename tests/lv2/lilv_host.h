// A small LV2 host on lilv, the real host library, for the bundle's tests: it loads the bundle
// from the build tree through LV2_PATH, instantiates the plug-in with URID mapping, connects every
// port, runs blocks with MIDI and time:Position events, saves and restores the state through lilv,
// and opens the editor through the plug-in's editor interface with a view that records the
// page's scripts. The plug-in's 5 ms tick runs on the GLib main loop, which this host turns.
#pragma once

#include <glib.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/lv2_plugin.h"
#include "support/wait_until.h"

namespace orvel6::lv2test {

inline constexpr const char* pluginUri = "urn:com.vantrel.orvel6configurator";
inline constexpr const char* editorUri = "urn:com.vantrel.orvel6configurator#editor";
inline constexpr int parameterCount = 77;
inline constexpr int midiInPort = 77, midiOutPort = 78, leftPort = 79, rightPort = 80;
inline constexpr uint32_t blockFrames = 256;

// URIDs for the plug-in and for lilv, one table per process.
class UridTable {
public:
    static UridTable& get() {
        static UridTable table;
        return table;
    }
    LV2_URID map(const char* uri) {
        std::lock_guard lock(mutex);
        auto [it, added] = ids.emplace(uri, LV2_URID(uris.size() + 1));
        if (added) uris.push_back(uri);
        return it->second;
    }
    const char* unmap(LV2_URID id) {
        std::lock_guard lock(mutex);
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }
    LV2_URID_Map mapFeature{this, [](LV2_URID_Map_Handle h, const char* u) { return static_cast<UridTable*>(h)->map(u); }};
    LV2_URID_Unmap unmapFeature{this, [](LV2_URID_Unmap_Handle h, LV2_URID id) {
                                    return static_cast<UridTable*>(h)->unmap(id);
                                }};

private:
    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;  // never shrinks: unmapped texts stay valid
};

// The world with the build tree's bundle, loaded once per process.
class World {
public:
    static World& get() {
        static World w;
        return w;
    }
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;

private:
    World() {
        const std::filesystem::path bundle = ORVEL6_LV2_DIR;
        // The build tree first, then the system's bundles (the specifications among them).
        setenv("LV2_PATH", (bundle.parent_path().string() + ":/usr/lib/lv2").c_str(), 1);
        world = lilv_world_new();
        lilv_world_load_all(world);
        LilvNode* uri = lilv_new_uri(world, pluginUri);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
    }
};

// What the editor's page receives, and what the plug-in asks of its UI.
struct RecordingView : iplug::IEditorView {
    void LoadUri(const std::string& uri) override { loaded.push_back(uri); }
    void EvaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
    std::vector<std::string> loaded;
    std::vector<std::string> scripts;
};

// Port writes land on the host's control values, as a host's do.
struct RecordingSide : iplug::LV2EditorSide {
    void WriteParameter(int index, float plain) override {
        writes.emplace_back(index, plain);
        if (controls && index >= 0 && index < parameterCount) controls[index] = plain;
    }
    void Touch(int index, bool grabbed) override { touches.emplace_back(index, grabbed); }
    void Resize(int width, int height) override { resizes.emplace_back(width, height); }
    std::vector<std::pair<int, float>> writes;
    std::vector<std::pair<int, bool>> touches;
    std::vector<std::pair<int, int>> resizes;
    float* controls = nullptr;
};

class PluginHost {
public:
    PluginHost() {
        const LilvPlugin* plugin = World::get().plugin;
        if (!plugin) return;
        features = {&mapFeature, &unmapFeature, nullptr};
        side.controls = controls.data();
        instance = lilv_plugin_instantiate(plugin, 48000.0, features.data());
        if (!instance) return;
        std::vector<float> defaults(size_t(lilv_plugin_get_num_ports(plugin)));
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        for (int i = 0; i < parameterCount; ++i) {
            controls[size_t(i)] = defaults[size_t(i)];
            lilv_instance_connect_port(instance, uint32_t(i), &controls[size_t(i)]);
        }
        lilv_instance_connect_port(instance, midiInPort, in.data());
        lilv_instance_connect_port(instance, midiOutPort, out.data());
        lilv_instance_connect_port(instance, leftPort, left.data());
        lilv_instance_connect_port(instance, rightPort, right.data());
        lilv_atom_forge_init();
        lilv_instance_activate(instance);
    }
    ~PluginHost() {
        if (!instance) return;
        if (editorOpen) editor()->close(lilv_instance_get_handle(instance));
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    bool ok() const { return instance != nullptr; }

    // Events for the next block.
    void midi(std::vector<uint8_t> bytes) { pending.push_back({std::move(bytes), -1, false}); }
    void position(double bpm, bool rolling) { pending.push_back({{}, bpm, rolling}); }

    // One block: the queued events, the control ports as they stand; then what came out.
    void run() {
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(in.data()), in.size() * sizeof(in[0]));
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
        for (const Event& e : pending) {
            lv2_atom_forge_frame_time(&forge, 0);
            if (!e.bytes.empty()) {
                lv2_atom_forge_atom(&forge, uint32_t(e.bytes.size()), urid(LV2_MIDI__MidiEvent));
                lv2_atom_forge_write(&forge, e.bytes.data(), uint32_t(e.bytes.size()));
            } else {
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object(&forge, &object, 0, urid(LV2_TIME__Position));
                lv2_atom_forge_key(&forge, urid(LV2_TIME__beatsPerMinute));
                lv2_atom_forge_float(&forge, float(e.bpm));
                lv2_atom_forge_key(&forge, urid(LV2_TIME__speed));
                lv2_atom_forge_float(&forge, e.rolling ? 1.0f : 0.0f);
                lv2_atom_forge_pop(&forge, &object);
            }
        }
        lv2_atom_forge_pop(&forge, &frame);
        pending.clear();
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(out.data());
        seq->atom.size = uint32_t(out.size() * sizeof(out[0]) - sizeof(LV2_Atom));
        seq->atom.type = urid(LV2_ATOM__Chunk);
        left.fill(0.5f);
        right.fill(-0.5f);
        lilv_instance_run(instance, blockFrames);
        LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
            if (ev->body.type != urid(LV2_MIDI__MidiEvent)) continue;
            const auto* b = reinterpret_cast<const uint8_t*>(ev + 1);
            sent.emplace_back(b, b + ev->body.size);
        }
    }

    // Turns the main loop (the plug-in's tick) and runs a block, until `done` holds.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
        return stepUntil(done, [this] { step(); }, limit);
    }
    void step() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        run();
    }

    // The editor, with a recording view.
    const iplug::LV2EditorInterface* editor() const {
        return static_cast<const iplug::LV2EditorInterface*>(lilv_instance_get_extension_data(instance, editorUri));
    }
    bool openEditor() {
        editorOpen = editor() && editor()->open(lilv_instance_get_handle(instance), &view, &side);
        return editorOpen;
    }
    void* handle() const { return lilv_instance_get_handle(instance); }
    void message(const nlohmann::json& m) { editor()->message(handle(), m.dump().c_str()); }
    void page(const nlohmann::json& gesture) {
        message({{"msg", "ORVEL6"}, {"id", nextId++}, {"name", "gesture"}, {"args", {gesture}}});
    }
    // The last model the page was sent; null before the first.
    nlohmann::json model() const {
        static const std::string push = "window.__orvel6&&__orvel6.emit('model',";
        for (auto it = view.scripts.rbegin(); it != view.scripts.rend(); ++it) {
            if (it->rfind(push, 0) != 0) continue;
            return nlohmann::json::parse(it->substr(push.size(), it->size() - push.size() - 1), nullptr, false);
        }
        return nullptr;
    }
    bool connected() const {
        const nlohmann::json m = model();
        return m.is_object() && m.value("connection", "") == "connected" && m.value("synced", false);
    }
    // A synthesizer parameter's value in a voice group, as the page is shown it; -1 when unknown.
    int value(int group, const std::string& id) const {
        const nlohmann::json m = model();
        if (!m.is_object()) return -1;
        const nlohmann::json& p = m["groups"][size_t(group)]["params"][id];
        if (p.is_object()) return p.value("v", -1);
        return p.is_number() ? p.get<int>() : -1;
    }

    // The state through lilv, as a host saves it to a session file and reads it back.
    std::string saveState() {
        LilvState* state = lilv_state_new_from_instance(World::get().plugin, instance, &UridTable::get().mapFeature,
                                                        nullptr, nullptr, nullptr, nullptr, &PluginHost::portValue,
                                                        this, 0, features.data());
        char* text = lilv_state_to_string(World::get().world, &UridTable::get().mapFeature,
                                          &UridTable::get().unmapFeature, state, "urn:test:state", nullptr);
        std::string s = text ? text : "";
        lilv_free(text);
        lilv_state_free(state);
        return s;
    }
    bool restoreState(const std::string& text) {
        LilvState* state = lilv_state_new_from_string(World::get().world, &UridTable::get().mapFeature, text.c_str());
        if (!state) return false;
        lilv_state_restore(state, instance, &PluginHost::setPortValue, this, 0, features.data());
        lilv_state_free(state);
        return true;
    }

    static LV2_URID urid(const char* uri) { return UridTable::get().map(uri); }

    std::array<float, parameterCount> controls{};
    std::array<float, blockFrames> left{}, right{};
    std::vector<std::vector<uint8_t>> sent;  // MIDI events the plug-in put out
    RecordingView view;
    RecordingSide side;

private:
    struct Event {
        std::vector<uint8_t> bytes;
        double bpm;
        bool rolling;
    };
    void lilv_atom_forge_init() { lv2_atom_forge_init(&forge, &UridTable::get().mapFeature); }
    int portIndex(const char* symbol) const {
        const LilvPlugin* plugin = World::get().plugin;
        LilvNode* s = lilv_new_string(World::get().world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, s);
        lilv_node_free(s);
        return port ? int(lilv_port_get_index(plugin, port)) : -1;
    }
    static const void* portValue(const char* symbol, void* self, uint32_t* size, uint32_t* type) {
        auto* host = static_cast<PluginHost*>(self);
        const int i = host->portIndex(symbol);
        if (i < 0 || i >= parameterCount) return nullptr;
        *size = sizeof(float);
        *type = urid(LV2_ATOM__Float);
        return &host->controls[size_t(i)];
    }
    static void setPortValue(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type) {
        auto* host = static_cast<PluginHost*>(self);
        const int i = host->portIndex(symbol);
        if (i < 0 || i >= parameterCount || size != sizeof(float) || type != urid(LV2_ATOM__Float)) return;
        host->controls[size_t(i)] = *static_cast<const float*>(value);
    }

    LV2_Feature mapFeature{LV2_URID__map, &UridTable::get().mapFeature};
    LV2_Feature unmapFeature{LV2_URID__unmap, &UridTable::get().unmapFeature};
    std::vector<const LV2_Feature*> features;
    LilvInstance* instance = nullptr;
    LV2_Atom_Forge forge{};
    std::vector<LV2_Atom_Event> in = std::vector<LV2_Atom_Event>(512);
    std::vector<LV2_Atom_Event> out = std::vector<LV2_Atom_Event>(512);
    std::vector<Event> pending;
    bool editorOpen = false;
    int nextId = 1;
};

}  // namespace orvel6::lv2test

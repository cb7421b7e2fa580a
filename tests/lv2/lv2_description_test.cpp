// The bundle as a host library finds it: the plug-in, its ports with the host parameters' names,
// ranges, defaults and texts, its MIDI, time and audio ports, its UI; and its files pass the LV2
// validator.
#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>
#include <lv2/ui/ui.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "lilv_host.h"
#include "support/child_process.h"

namespace orvel6::lv2test {
namespace {

// Owns the lilv node of one URI and frees it at the end of its scope. lilv only borrows the raw
// pointer, so the object has to be a local that outlives the calls using it.
struct Node {
    explicit Node(const char* uri) : node(lilv_new_uri(World::get().world, uri)) {}
    ~Node() { lilv_node_free(node); }
    LilvNode* node;
};

// lilv owns the returned port, so callers don't free it; an index past the last port gives null.
const LilvPort* port(int index) { return lilv_plugin_get_port_by_index(World::get().plugin, uint32_t(index)); }

bool hasProperty(int index, const char* uri) {
    Node p(uri);
    return lilv_port_has_property(World::get().plugin, port(index), p.node);
}

bool isA(int index, const char* uri) {
    Node c(uri);
    return lilv_port_is_a(World::get().plugin, port(index), c.node);
}

// Returns a port's scale points as value and label pairs in ascending order of value, so that
// callers can compare by position. A port without scale points gives an empty list.
std::vector<std::pair<float, std::string>> scalePoints(int index) {
    std::vector<std::pair<float, std::string>> out;
    LilvScalePoints* points = lilv_port_get_scale_points(World::get().plugin, port(index));
    LILV_FOREACH (scale_points, i, points) {
        const LilvScalePoint* p = lilv_scale_points_get(points, i);
        out.emplace_back(lilv_node_as_float(lilv_scale_point_get_value(p)),
                         lilv_node_as_string(lilv_scale_point_get_label(p)));
    }
    // The labels belong to this collection; they were copied into strings above, so it can go now.
    lilv_scale_points_free(points);
    // lilv promises no order for scale points, and the label check needs the k-th entry to be the
    // k-th value.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Lv2Bundle, TheHostLibraryFindsThePluginWithItsUi) {
    const LilvPlugin* plugin = World::get().plugin;
    // Stops here when the bundle isn't found, since the lilv calls below need a plug-in.
    ASSERT_NE(plugin, nullptr) << "not found below " << ORVEL6_LV2_DIR;
    EXPECT_TRUE(lilv_plugin_verify(plugin));
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_STREQ(lilv_node_as_string(name), "ORVEL 6 Configurator");
    // The name is a new node for the caller to free, while the class URI below stays with lilv.
    lilv_node_free(name);
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin))), LV2_CORE__InstrumentPlugin);
    // The 77 parameters take ports 0 to 76; MIDI in, MIDI out, left and right take 77 to 80.
    EXPECT_EQ(lilv_plugin_get_num_ports(plugin), 81u);

    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    Node gtk3(LV2_UI__Gtk3UI);
    EXPECT_TRUE(lilv_ui_is_a(ui, gtk3.node));
    // The collection owns the UI, so it is freed only after the last use of it.
    lilv_uis_free(uis);
}

TEST(Lv2Bundle, ControlPortsAreTheHostParameters) {
    ASSERT_NE(World::get().plugin, nullptr);
    enum Kind { continuous, toggle, choice };
    struct Case {
        int index;
        const char* name;
        Kind kind;
        // A negative maximum means no fixed number is expected; the scale point count still has to
        // agree with the port's own maximum.
        float defaultValue, maximum;
        // Expected labels in order of value; when empty, no labels are compared.
        std::vector<std::string> texts;
    };
    // A sample of the ports, covering each kind and both the first and last index. On the scale
    // where 64 sits at 0.5, the Fine Freq default is the value 63: 63 / 64 * 0.5 = 0.4921875.
    const Case cases[] = {
        {0, "Exciter: Ext In", toggle, 0, 1, {}},
        {1, "Exciter: Wave", continuous, 0, 1, {}},
        {4, "Exciter: Fine Freq", continuous, 0.4921875f, 1, {}},
        {13, "Envelope: Envelope Range", choice, 0, 2, {"Short", "Medium", "Long"}},
        {22, "BBD Resonator: Fine Tune", continuous, 0.5f, 1, {}},
        {27, "Quad LFO: LFO 1 Wave 1", choice, 0, -1, {}},
        {66, "Quad LFO: LFO 4 Clock Sync 4", toggle, 0, 1, {}},
        {67, "Macros: Envelope", continuous, 0.5f, 1, {}},
        {75, "Voice Group: Note Priority", choice, 0, -1, {}},
        {76, "Automation target", choice, 0, 6,
         {"Plugin selection", "Voice Group 1", "Voice Group 2", "Voice Group 3", "Voice Group 4", "Voice Group 5",
          "Voice Group 6"}},
    };
    const LilvPlugin* plugin = World::get().plugin;
    // lilv writes one float for every port, MIDI and audio included, so the arrays need all 81
    // entries and not just the 77 parameters.
    std::vector<float> mins(81), maxs(81), defs(81);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LilvNode* name = lilv_port_get_name(plugin, port(c.index));
        EXPECT_STREQ(lilv_node_as_string(name), c.name);
        lilv_node_free(name);
        EXPECT_TRUE(isA(c.index, LV2_CORE__InputPort) && isA(c.index, LV2_CORE__ControlPort));
        EXPECT_FLOAT_EQ(defs[size_t(c.index)], c.defaultValue);
        EXPECT_FLOAT_EQ(mins[size_t(c.index)], 0.0f);
        if (c.maximum >= 0) {
            EXPECT_FLOAT_EQ(maxs[size_t(c.index)], c.maximum);
        }
        // Comparing with the kind checks both ways: a toggle must carry the property, and any
        // other port must not.
        EXPECT_EQ(hasProperty(c.index, LV2_CORE__toggled), c.kind == toggle);
        EXPECT_EQ(hasProperty(c.index, LV2_CORE__integer), c.kind == choice);
        EXPECT_EQ(hasProperty(c.index, LV2_CORE__enumeration), c.kind == choice);
        const auto points = scalePoints(c.index);
        if (c.kind == choice) {
            // Choices count up from 0 in whole steps, so there is one point more than the maximum:
            // Envelope Range ends at 2 and has 3.
            EXPECT_EQ(float(points.size()), maxs[size_t(c.index)] + 1);
        } else {
            EXPECT_TRUE(points.empty());
        }
        // A wrong count above doesn't end the test, so the loop is also bounded by the points
        // really found.
        for (size_t k = 0; k < c.texts.size() && k < points.size(); ++k) {
            EXPECT_FLOAT_EQ(points[k].first, float(k));
            EXPECT_EQ(points[k].second, c.texts[k]);
        }
    }
}

TEST(Lv2Bundle, MidiTimeAndAudioPortsFollowTheParameters) {
    ASSERT_NE(World::get().plugin, nullptr);
    EXPECT_TRUE(isA(midiInPort, LV2_CORE__InputPort) && isA(midiInPort, LV2_ATOM__AtomPort));
    EXPECT_TRUE(isA(midiOutPort, LV2_CORE__OutputPort) && isA(midiOutPort, LV2_ATOM__AtomPort));
    // Both event types are asked of the one input port, because the host puts MIDI and transport
    // into the same sequence.
    Node midi(LV2_MIDI__MidiEvent), position(LV2_TIME__Position);
    EXPECT_TRUE(lilv_port_supports_event(World::get().plugin, port(midiInPort), midi.node));
    EXPECT_TRUE(lilv_port_supports_event(World::get().plugin, port(midiInPort), position.node));
    EXPECT_TRUE(lilv_port_supports_event(World::get().plugin, port(midiOutPort), midi.node));
    for (int p : {leftPort, rightPort}) EXPECT_TRUE(isA(p, LV2_CORE__OutputPort) && isA(p, LV2_CORE__AudioPort)) << p;
}

TEST(Lv2Bundle, ItsFilesPassTheValidator) {
    const std::string dir = ORVEL6_LV2_DIR;
    ChildProcess child = startChild({"lv2_validate", dir + "/manifest.ttl", dir + "/orvel6_configurator.ttl"}, {},
                                    false, true);
    ASSERT_GT(child.pid, 0);
    // The output is drained before waiting for the exit, since a child blocked on a full pipe
    // would never end.
    const std::string output = readUntilClosed(child.stdoutFd, 60000);
    EXPECT_EQ(waitForChild(child), 0) << output;
    EXPECT_NE(output.find("Found 0 errors"), std::string::npos) << output;
    // A warning fails the test even when the validator exits with 0.
    EXPECT_EQ(output.find("warning"), std::string::npos) << output;
}

TEST(Lv2Bundle, InstallsIntoLibLv2WhereHostsFindIt) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const std::filesystem::path prefix =
        std::filesystem::temp_directory_path() / ("orvel6-lv2-install-" + std::to_string(getpid()));
    // The prefix given here replaces the configured one, so the install lands in the temporary
    // directory.
    ChildProcess child = startChild({"cmake", "--install", ORVEL6_BINARY_DIR, "--prefix", prefix.string()}, {},
                                    false, true);
    ASSERT_GT(child.pid, 0);
    const std::string output = readUntilClosed(child.stdoutFd, 120000);
    EXPECT_EQ(waitForChild(child), 0) << output;
    const std::filesystem::path bundle = prefix / "lib/lv2/orvel6-configurator.lv2";
    for (const char* file : {"manifest.ttl", "orvel6_configurator.ttl", "orvel6_configurator.so", "init.orv6",
                             "web/index.html"}) {
        // EXPECT instead of ASSERT names every missing file in one run and lets the test reach the
        // removal below.
        EXPECT_TRUE(std::filesystem::is_regular_file(bundle / file)) << file;
    }
    std::filesystem::remove_all(prefix);
}

}  // namespace
}  // namespace orvel6::lv2test

/*
 * Builds the two Turtle documents of an LV2 bundle as strings: a manifest that points to the
 * binary, and a description that lists the ports. The parameter ports are read from a live
 * plug-in, so it must have set up its parameters before LV2Description is called. Port numbers
 * start with the parameters and take the rest from LV2Ports, which LV2Wrapper::connect also uses;
 * the two must agree, or the host's buffers land on the wrong ports.
 */
#include "framework/lv2_description.h"

#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

namespace iplug {
namespace {

constexpr const char* prefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A Turtle string literal.
std::string literal(const std::string& text) {
    std::string out = "\"";
    // Read as unsigned, so that UTF-8 bytes from 0x80 up pass through unchanged; as negative chars
    // they would fall below 0x20 and be escaped.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// A decimal that Turtle reads as a number, with the precision of the port's float.
std::string number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    std::string s = buf;
    // Without a point or exponent Turtle would read an integer, so 1 becomes 1.0, while 0.5 and
    // 1e+20 stay as they are.
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

std::string uri(const std::string& u) { return "<" + u + ">"; }

// Writes the inside of one port block; the caller writes the brackets. Default, minimum and
// maximum are plain values, because the control port carries plain values too. Each optional
// property brings its own leading semicolon, so the block ends correctly whichever branch runs.
void writeParameterPort(std::ostringstream& out, const IParam& p, int index, const std::string& symbol) {
    out << "    a lv2:InputPort , lv2:ControlPort ;\n"
        << "    lv2:index " << index << " ;\n"
        << "    lv2:symbol " << literal(symbol) << " ;\n"
        << "    lv2:name " << literal(p.GetName()) << " ;\n"
        << "    lv2:default " << number(p.GetDefault()) << " ;\n"
        << "    lv2:minimum " << number(p.GetMin()) << " ;\n"
        << "    lv2:maximum " << number(p.GetMax());
    switch (p.GetType()) {
    case IParam::Type::Bool:
        out << " ;\n    lv2:portProperty lv2:toggled";
        break;
    case IParam::Type::Enum:
        out << " ;\n    lv2:portProperty lv2:integer , lv2:enumeration";
        for (int k = 0; k < p.NDisplayTexts(); ++k) {
            // Entry k stands for minimum + k, so with a minimum of 0 the third text gets the value
            // 2.0.
            out << " ;\n    lv2:scalePoint [ rdfs:label " << literal(p.GetDisplayText(k)) << " ; rdf:value "
                << number(p.GetMin() + k) << " ]";
        }
        break;
    case IParam::Type::Double:
        if (p.GetStep() > 0.0 && p.GetMax() > p.GetMin()) {
            // Both ends count: 0 to 10 in steps of 0.5 is 10 / 0.5 + 1 = 21 values. Adding 0.5
            // before the cut to an integer keeps 20.9999 from becoming 20.
            const double steps = (p.GetMax() - p.GetMin()) / p.GetStep() + 1.0;
            out << " ;\n    pprops:rangeSteps " << static_cast<long long>(steps + 0.5);
        }
        if (!p.GetUnit().empty()) out << " ;\n    rdfs:comment " << literal(p.GetUnit());
        break;
    }
    out << "\n";
}

}  // namespace

// The descriptor, the manifest and the description all take the URI from here. A host knows the
// plug-in by it, so a changed bundleId makes it a different plug-in to saved sessions.
std::string LV2PluginUri(const Config& config) { return "urn:" + config.bundleId; }

// Each run of other characters becomes one underscore, and leading and trailing ones are dropped:
// "Osc 1: Level" gives osc_1_level.
std::string LV2Symbol(const std::string& name) {
    std::string s;
    for (unsigned char c : name) {
        if (std::isalnum(c)) {
            s += char(std::tolower(c));
        } else if (!s.empty() && s.back() != '_') {
            s += '_';
        }
    }
    while (!s.empty() && s.back() == '_') s.pop_back();
    // LV2 symbols may not be empty or start with a digit: "2nd Gain" becomes p_2nd_gain.
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) s = "p_" + s;
    return s;
}

std::string LV2Manifest(const Config& config, const std::string& binary, const std::string& description) {
    std::ostringstream out;
    out << prefixes;
    out << uri(LV2PluginUri(config)) << "\n    a lv2:Plugin ;\n    lv2:binary " << uri(binary)
        << " ;\n    rdfs:seeAlso " << uri(description) << " .\n\n";
    out << uri(LV2UiUri(config)) << "\n    a ui:Gtk3UI ;\n    ui:binary " << uri(binary) << " ;\n    rdfs:seeAlso "
        << uri(description) << " .\n";
    return out.str();
}

std::string LV2Description(const IPlugAPIBase& plugin) {
    const Config& c = plugin.GetConfig();
    // A version of 0x00010203 unpacks to 1.2.3, which is written below as minor version 4 and
    // micro version 3.
    const int major = (c.vendorVersion >> 16) & 0xFFFF;
    const int minor = (c.vendorVersion >> 8) & 0xFF;
    const int patch = c.vendorVersion & 0xFF;
    std::ostringstream out;
    out << prefixes;
    out << uri(LV2PluginUri(c)) << "\n"
        << "    a lv2:Plugin" << (c.plugType == EPluginType::Instrument ? " , lv2:InstrumentPlugin" : "") << " ;\n"
        << "    doap:name " << literal(c.pluginName) << " ;\n"
        << "    lv2:project " << uri(LV2PluginUri(c) + "#project") << " ;\n"
        << "    rdfs:comment " << literal(c.productName + " " + std::to_string(major) + "." + std::to_string(minor) + "." +
                                      std::to_string(patch))
        << " ;\n"
        // LV2's versions: an even minor number is a release; the micro number counts within it.
        << "    lv2:minorVersion " << minor * 2 << " ;\n"
        << "    lv2:microVersion " << patch << " ;\n"
        << "    lv2:requiredFeature urid:map ;\n"
        << "    lv2:extensionData state:interface ;\n";
    if (c.plugHasUI) out << "    ui:ui " << uri(LV2UiUri(c)) << " ;\n";

    std::set<std::string> symbols;
    const int n = plugin.NParams();
    const LV2Ports ports{n};
    for (int i = 0; i < n; ++i) {
        std::string symbol = LV2Symbol(plugin.GetParam(i)->GetName());
        // Symbols must differ within a plug-in. A second "Gain" at index 5 becomes gain_5, so
        // moving such a parameter changes its symbol.
        if (!symbols.insert(symbol).second) {
            symbol += "_" + std::to_string(i);
            symbols.insert(symbol);
        }
        // The blocks form one list: the first opens it and each later one closes the block before
        // it; the last is closed after the audio ports. With no parameters, the MIDI input opens
        // the list instead.
        out << (i == 0 ? "    lv2:port [\n" : "    ] , [\n");
        writeParameterPort(out, *plugin.GetParam(i), i, symbol);
    }
    out << (n == 0 ? "    lv2:port [\n" : "    ] , [\n");
    out << "    a lv2:InputPort , atom:AtomPort ;\n"
        << "    atom:bufferType atom:Sequence ;\n"
        << "    atom:supports midi:MidiEvent , time:Position ;\n"
        << "    lv2:designation lv2:control ;\n"
        << "    lv2:index " << ports.midiIn() << " ;\n"
        << "    lv2:symbol \"midi_in\" ;\n"
        << "    lv2:name \"MIDI In\"\n"
        << "    ] , [\n"
        << "    a lv2:OutputPort , atom:AtomPort ;\n"
        << "    atom:bufferType atom:Sequence ;\n"
        << "    atom:supports midi:MidiEvent ;\n"
        << "    lv2:index " << ports.midiOut() << " ;\n"
        << "    lv2:symbol \"midi_out\" ;\n"
        << "    lv2:name \"MIDI Out\"\n";
    for (int ch = 0; ch < plugin.NOutputChannels(); ++ch) {
        const bool pair = plugin.NOutputChannels() == 2;
        // Only the displayed names differ for a stereo pair; the symbols are out_1, out_2 and so
        // on for any count.
        const std::string name = pair ? (ch == 0 ? "Left" : "Right") : "Out " + std::to_string(ch + 1);
        out << "    ] , [\n"
            << "    a lv2:OutputPort , lv2:AudioPort ;\n"
            << "    lv2:index " << ports.audioOut(ch) << " ;\n"
            << "    lv2:symbol " << literal("out_" + std::to_string(ch + 1)) << " ;\n"
            << "    lv2:name " << literal(name) << "\n";
    }
    out << "    ] .\n";

    out << "\n" << uri(LV2PluginUri(c) + "#project") << "\n"
        << "    a doap:Project ;\n"
        << "    doap:name " << literal(c.productName) << " ;\n"
        << "    doap:maintainer [ a foaf:Person ; foaf:name " << literal(c.mfrName) << " ] .\n";
    // The editor works on the running plug-in's own object, so its host must offer instance
    // access; resize and touch are optional.
    if (c.plugHasUI) {
        out << "\n" << uri(LV2UiUri(c)) << "\n"
            << "    a ui:Gtk3UI ;\n"
            << "    lv2:requiredFeature <http://lv2plug.in/ns/ext/instance-access> ;\n"
            << "    lv2:optionalFeature ui:resize , ui:touch , <http://lv2plug.in/ns/ext/data-access> .\n";
    }
    return out.str();
}

}  // namespace iplug

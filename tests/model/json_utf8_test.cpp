// Texts from the instrument, files and the network may be any bytes: every view still dumps to
// strict JSON, with each ill-formed UTF-8 sequence written as U+FFFD.
#include "model/device_model.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "model/json_out.h"
#include "support/model_fixtures.h"

namespace orvel6 {
namespace {

using json = nlohmann::json;

// The three UTF-8 bytes of U+FFFD.
const std::string fffd = "\xEF\xBF\xBD";

TEST(JsonOut, EachIllFormedSequenceBecomesOneReplacementCharacter) {
    // A sequence cut short becomes one replacement however many of its bytes were present, while
    // bytes that cannot form a sequence are replaced one by one: E2 82 gives one, ED A0 80 gives
    // three. The literal before "B" is split because B is a hex digit and would otherwise join the
    // \x82 escape.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"\xFF", fffd},
        {"A\xC3", "A" + fffd},                 // cut short at the end
        {"\xE2\x82" "B", fffd + "B"},          // cut short before a letter
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},      // a whole euro sign stays
        {"\xC0\xAF", fffd + fffd},             // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},  // a surrogate
        {"\x80\x80", fffd + fffd},             // lone continuation bytes
    };
    for (const auto& c : cases) {
        const std::string text = dumpJson(c.in);
        EXPECT_EQ(text, "\"" + c.out + "\"") << c.in;
        // With exceptions off, text that does not parse gives a discarded value, which does not
        // equal the expected string.
        EXPECT_EQ(json::parse(text, nullptr, false), c.out) << c.in;
    }
}

// Upper case sorts before lower case: "B" is 0x42 and "a" is 0x61. Tests that compare whole texts
// depend on this order.
TEST(JsonOut, CompactWithKeysInByteOrder) {
    json j;
    j["b"] = 1;
    j["B"] = {1, 2};
    j["a"] = {{"z", nullptr}, {"Z", "x"}};
    EXPECT_EQ(dumpJson(j), R"({"B":[1,2],"a":{"Z":"x","z":null},"b":1})");
}

// The writer is the library's dump() made fast: both give the same text for every kind of value.
TEST(JsonOut, WritesWhatTheLibraryWrites) {
    // Holds the ends of the integer types, the smallest and largest positive doubles, both zeros,
    // control characters and ill-formed bytes. The text with a NUL is given its length, since it
    // would otherwise stop at "nul".
    json values = json::array({nullptr, true, false, 0, -1, INT64_MIN, UINT64_MAX, 0.0, -0.0, -1.0, 0.1, 1e-7,
                               1e21, 123456789.125, 5e-324, 1.7976931348623157e308, "", "plain", "tab\t",
                               "quote\"back\\slash", std::string("nul\0byte", 8), "\x01\x1F\x7F",
                               "caf\xC3\xA9", "\xFF\xC3", json::object(), json::array(), json::binary({1, 2})});
    // The last key is itself ill-formed UTF-8, so replacement is checked in keys as well as in
    // values.
    values.push_back({{"z", 1}, {"A", {1.5, "x"}}, {"\xE2\x82", nullptr}});
    // A float widened to double tends to need many digits: 1e-6f is written as
    // 9.999999974752427e-07.
    for (float f = 1e-6f; f < 1e6f; f *= 3.7f) values.push_back(double(f));
    // The replace handler is needed here because the library's default throws on ill-formed UTF-8.
    for (const json& v : values) EXPECT_EQ(dumpJson(v), v.dump(-1, ' ', false, json::error_handler_t::replace));
    EXPECT_EQ(dumpJson(values), values.dump(-1, ' ', false, json::error_handler_t::replace));
    const DeviceModel m = fixtures::connectedModel(40);
    const json view = m.toJson();
    EXPECT_EQ(dumpJson(view), view.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Invalid bytes of several kinds, so each text of the views gets its own.
std::string bad(int i) {
    // The number in the text tells the fields apart, and i % 6 picks the kind. The kinds give 1,
    // 1, 1, 3, 1 and 4 replacement characters in this order, so bad(23), of kind 5, ends in four
    // of them and "!".
    static const char* kinds[] = {"\xFF", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\x80", "\xF4\x90\x80\x80"};
    return "t" + std::to_string(i) + kinds[i % 6] + "!";
}

void expectStrict(const std::string& text, const char* view) {
    const json back = json::parse(text, nullptr, false);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_FALSE(back.is_discarded()) << view << " is not strict JSON";
    // Without a replacement character the bad texts never reached this view, and its strictness
    // would prove nothing.
    EXPECT_NE(text.find(fffd), std::string::npos) << view;
}

TEST(JsonOut, InvalidUtf8InEveryTextDumpsAsStrictJson) {
    DeviceModel m = fixtures::connectedModel(2);
    int i = 0;
    // The position in this list is the number in the text: port gets t0, serial t2, name t20. A
    // field added or moved here shifts the numbers expected below.
    for (std::string* text : {&m.port, &m.host, &m.serial, &m.uuid, &m.busy, &m.libraryStatus, &m.libraryTask,
                              &m.libraryExport.fileName, &m.admin.status, &m.admin.bootloaderStep,
                              &m.firmwareUpdate.listError, &m.firmwareUpdate.changelog,
                              &m.firmwareUpdate.changelogError, &m.firmwareUpdate.configuratorChangelog,
                              &m.firmwareUpdate.fetchedVersion, &m.firmwareUpdate.fetchedFrom,
                              &m.firmwareUpdate.fetchError, &m.firmwareUpdate.progress.stage,
                              &m.firmwareUpdate.progress.error, &m.firmwareUpdate.result,
                              &m.editBuffer->name, &m.editBuffer->description, &m.editBuffer->author}) {
        *text = bad(i++);
    }
    m.firmware->build = bad(i++);
    // Braced initialisers are evaluated from left to right, so the version gets 24 and the file
    // name 25.
    m.firmwareUpdate.list = {{bad(i++), bad(i++), true}};
    PresetImage kept = fixtures::quietPreset(1, bad(i++));
    m.session = kept;
    // The counter stands at 27 here, so the first entry's name is t27 and its description t28.
    for (auto& e : m.presetList) {
        e.name = bad(i++);
        e.description = bad(i++);
        e.author = bad(i++);
    }

    const std::string model = dumpJson(m.toJson());
    expectStrict(model, "model");
    const json v = json::parse(model);
    EXPECT_EQ(v["device"]["serial"], "t2" + fffd + "!");
    EXPECT_EQ(v["port"], "t0" + fffd + "!");
    EXPECT_EQ(v["preset"]["name"], "t20" + fffd + "!");
    EXPECT_EQ(v["session"]["name"], "t26" + fffd + "!");
    EXPECT_EQ(v["device"]["build"], "t23" + fffd + fffd + fffd + fffd + "!");

    const std::string library = dumpJson(m.libraryJson());
    expectStrict(library, "library");
    EXPECT_EQ(json::parse(library)["entries"][0]["name"], "t27" + fffd + fffd + fffd + "!");

    // The change log texts are checked in this separate document; the model view lists only their
    // error text and sequence number.
    const std::string changelogs = dumpJson(m.changelogsJson());
    expectStrict(changelogs, "change logs");
    const json logs = json::parse(changelogs);
    EXPECT_EQ(logs["firmware"], "t11" + fffd + fffd + fffd + fffd + "!");
    EXPECT_EQ(logs["configurator"], "t13" + fffd + "!");
    EXPECT_EQ(logs["versions"][0]["version"], "t24" + fffd + "!");
}

}  // namespace
}  // namespace orvel6

// Checks on the page's own files that hold whatever the page shows: its copy of the parameter
// table matches the configurator's, nothing in it reads text as markup, every gesture type is
// sent from somewhere, and the page loads exactly the scripts it has.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/parameters.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The page's files are read as plain text from the source folder and searched; no script is run.
// Two helpers supply the list of files and the joined scripts, and the tests match patterns in
// them or parse the parameter table as JSON. The checks therefore depend on how the scripts are
// written: the table has to be plain JSON, and gesture names have to stand in double quotes where
// they are sent.
const fs::path webRoot = fs::path(ORVEL6_SOURCE_DIR) / "resources" / "web";

// A file that cannot be opened gives an empty text and no error, so a test that only looks for
// forbidden things would pass on it.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file of the page, with its path relative to the web folder.
std::vector<fs::path> pageFiles() {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(webRoot))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), webRoot));
    // Directory iteration has no fixed order; sorting makes the joined text and the order of
    // failures repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

std::string allScripts() {
    std::string text;
    for (const fs::path& f : pageFiles())
        if (f.extension() == ".js") text += readText(webRoot / f);
    return text;
}

TEST(PageSource, ParameterTableMatchesTheConfigurators) {
    const std::string text = readText(webRoot / "js" / "params.js");
    const std::string marker = "O6.PARAMETERS =";
    size_t start = text.find(marker);
    ASSERT_NE(start, std::string::npos);
    start = text.find('[', start);
    // The table ends at the first "];" after its opening bracket, so no text inside the table may
    // contain these two characters together.
    size_t end = text.find("];", start);
    ASSERT_NE(end, std::string::npos);
    // The length takes in the closing bracket but not the semicolon: in "[1, 2];" start is 0 and
    // end is 5, so 6 characters are parsed. With exceptions off, bad JSON gives a discarded value,
    // which the next check reports.
    json rows = json::parse(text.substr(start, end - start + 1), nullptr, false);
    ASSERT_TRUE(rows.is_array()) << "the page's table is not plain JSON";
    // Rows are compared by position, so the order must match as well, and the loop indexes both
    // tables with the same i.
    ASSERT_EQ(rows.size(), orvel6::protocol::parameters.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& p = orvel6::protocol::parameters[i];
        const json& r = rows[i];
        SCOPED_TRACE(p.id);
        EXPECT_EQ(r.value("id", ""), p.id);
        EXPECT_EQ(r.value("label", ""), p.label);
        EXPECT_EQ(r.value("section", ""), p.section);
        // With a default of 0, a row lacking the key would pass wherever the table holds 0; -9
        // avoids that.
        EXPECT_EQ(r.value("kind", -9), p.kind);
        EXPECT_EQ(r.value("valueIndex", -9), p.valueIndex);
        EXPECT_EQ(r.value("lfo", -9), p.lfo);
        std::vector<std::string> choices;
        for (int c = 0; c < p.choiceCount; ++c) choices.emplace_back(p.choices[size_t(c)]);
        // A row without choices may leave the key out, since that counts as an empty list.
        EXPECT_EQ(r.value("choices", std::vector<std::string>{}), choices);
    }
}

// Texts from the instrument, files and the network must never be parsed as markup or code.
TEST(PageSource, NothingReadsTextAsMarkupOrCode) {
    // The two timer calls are matched only when their first argument starts with a quote, because
    // a string there is run as code while a function is not. The word boundary before eval keeps
    // longer names ending in it from matching.
    const std::regex forbidden(R"(innerHTML|outerHTML|insertAdjacentHTML|document\.write|\beval\s*\(|new\s+Function\s*\(|setTimeout\s*\(\s*["'`]|setInterval\s*\(\s*["'`]|\.srcdoc\b|DOMParser|createContextualFragment)");
    for (const fs::path& f : pageFiles()) {
        if (f.extension() != ".js" && f.extension() != ".html") continue;
        const std::string text = readText(webRoot / f);
        std::smatch m;
        EXPECT_FALSE(std::regex_search(text, m, forbidden)) << f << " uses " << m.str();
    }
}

TEST(PageSource, NoInlineScriptsOrHandlersInThePage) {
    const std::string html = readText(webRoot / "index.html");
    // The lookahead finds a script tag that has no src before its closing bracket.
    EXPECT_FALSE(std::regex_search(html, std::regex(R"(<script(?![^>]*\bsrc=))"))) << "inline script";
    EXPECT_FALSE(std::regex_search(html, std::regex(R"(\son[a-z]+\s*=)"))) << "inline event handler";
    // This also fails when index.html could not be read, a case in which the two searches above
    // would find nothing.
    EXPECT_NE(html.find("Content-Security-Policy"), std::string::npos);
}

// A reader finds where each gesture is sent by searching for its name.
TEST(PageSource, EveryGestureTypeIsSentByName) {
    const char* types[] = {
        "undo", "init", "setMod", "detach", "setParam", "undoGroup", "reload", "assignVoice", "setGlobal",
        "setFlags", "panelKey", "setMode", "selectGroup", "unison", "groupUnison", "loadSlot", "selectSource",
        "voiceKey", "setVoiceKey", "diagnostics", "sync", "sendToDevice", "discardSession", "write", "copyGroup",
        "pasteGroup", "rescan", "note", "wheel", "bend", "factoryReset", "libraryCancel", "hostMidi", "manifest",
        "slotExport", "slotImport", "slotImportBatch", "slotDelete", "slotCopy", "slotMove", "slotSwap",
        "slotMeta", "backup", "restore", "firmwareList", "firmwareFetch", "firmwareFile", "firmwareInstall",
        "adminUnlock", "adminLock", "adminSet", "adminSetSerial", "adminRefresh", "bootloaderFlash"};
    // The number has to be changed together with the list, so a name cannot drop out of it
    // unnoticed.
    ASSERT_EQ(std::size(types), 54u);
    const std::string scripts = allScripts();
    for (const char* t : types) {
        // The quotes belong to the search, so "slotImport" is not found inside "slotImportBatch".
        const std::string quoted = std::string("\"") + t + "\"";
        // Either a literal gesture ({ type: "x" ...}) or a name handed to the helper that builds one.
        bool literal = scripts.find("type: " + quoted) != std::string::npos;
        // The helpers may have their name argument on the next line, which the whitespace in the
        // pattern allows.
        bool named = std::regex_search(scripts, std::regex("slotGesture\\(\\s*" + quoted)) ||
                     std::regex_search(scripts, std::regex("transfer\\(\\s*" + quoted));
        EXPECT_TRUE(literal || named) << t << " is not sent anywhere";
    }
}

TEST(PageSource, ThePageLoadsEveryScriptItHasAndNothingElse) {
    const std::string html = readText(webRoot / "index.html");
    std::set<std::string> referenced;
    // The raw string needs its own delimiter because the pattern itself contains a parenthesis
    // followed by a quote.
    const std::regex src(R"re(<(?:script|link)[^>]*(?:src|href)="([^"]+)")re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), src); it != std::sregex_iterator(); ++it) {
        const std::string ref = (*it)[1];
        // A colon gives away an address with a scheme; the pages' own references are relative
        // paths.
        EXPECT_EQ(ref.find(':'), std::string::npos) << ref << " is fetched from outside the page";
        EXPECT_TRUE(fs::is_regular_file(webRoot / ref)) << ref << " is missing";
        referenced.insert(ref);
    }
    // The other direction: each script and style sheet in the folder must be among the references
    // just collected.
    for (const fs::path& f : pageFiles()) {
        if (f.extension() == ".js" || f.extension() == ".css") {
            // generic_string() writes forward slashes, as the HTML does. The comparison is exact,
            // so a reference must be written as the path from the web folder, such as
            // js/params.js.
            EXPECT_TRUE(referenced.count(f.generic_string())) << f << " is never loaded";
        }
    }
}

}  // namespace

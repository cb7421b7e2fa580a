/*
 * Turns the server's list into sorted entries and decides which addresses and file names the
 * session may put together into a download. The functions keep no state, and refusals come back as
 * return values: false, or a reason where an empty text means accepted. The list's file names pass
 * the same check that the session applies again before it fetches one. Version numbers are scanned
 * by one helper, both for sorting the list and for reading a version out of a local file's name.
 */
#include "session/firmware_sources.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/json_read.h"
#include "protocol/downloads.h"
#include "protocol/firmware_version.h"

namespace orvel6::firmware {
namespace {

// Up to three numbers separated by `separator`, read as "%d<sep>%d<sep>%d" reads them: the
// first one that cannot be read ends the reading. `read` tells how many were read.
std::array<int, 3> scanTriple(std::string_view s, char separator, int& read) {
    // Numbers that are not read stay 0: "1.2-rc" with "." gives 1, 2, 0 and read = 2.
    std::array<int, 3> numbers{0, 0, 0};
    read = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (s.empty() || s.front() != separator) return numbers;
            s.remove_prefix(1);
        }
        std::optional<int> n = scanInt(s);
        if (!n) return numbers;
        numbers[size_t(i)] = *n;
        read = i + 1;
    }
    return numbers;
}

// For sorting only: how many numbers were read is dropped, so "1.2" ranks equal to "1.2.0" and a
// text without a leading number counts as 0.0.0.
std::array<int, 3> versionNumbers(const std::string& version) {
    int read = 0;
    return scanTriple(version, '.', read);
}

// File and visibility of one list member; false when the member is left out.
bool readMember(const nlohmann::json& value, std::string& file, std::string& visibility) {
    visibility = "public";
    if (value.is_string()) {
        file = value.get<std::string>();
        return true;
    }
    const JsonReader member(value);
    std::optional<std::string> f = member.findString("file");
    if (!f) return false;
    file = std::move(*f);
    if (std::optional<std::string> v = member.findString("visibility"))
        visibility = std::move(*v);
    else if (std::optional<bool> isPublic = member.findBool("public"))
        visibility = *isPublic ? "public" : "admin";
    return true;
}

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8 as a strict dotted quad, so that "127.0.0.1.example.com" is not taken for one.
    std::string_view s = host;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (s.empty() || s.front() != '.') return false;
            s.remove_prefix(1);
        }
        unsigned part = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), part);
        if (ec != std::errc() || end == s.data() || part > 255) return false;
        if (i == 0 && part != 127) return false;
        s.remove_prefix(size_t(end - s.data()));
    }
    return s.empty();
}

// The prefix must be given in lower case, as only s is folded. The cast is needed because tolower
// is undefined for negative char values.
bool hasPrefixNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (char(std::tolower(static_cast<unsigned char>(s[i]))) != prefix[i]) return false;
    return true;
}

}  // namespace

bool parseList(const std::string& text, bool includeBeta, std::vector<Entry>& out) {
    // With exceptions switched off, bad JSON gives a discarded value, which is not an object and
    // so takes the same way out as a wrong top-level type.
    nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
    if (!list.is_object()) return false;
    out.clear();
    for (const auto& [version, value] : list.items()) {
        std::string file, visibility;
        if (version.size() > downloads::maxVersionTextBytes) continue;
        if (!readMember(value, file, visibility) || !isPlainFileName(file)) continue;
        const bool beta = visibility == "beta";
        // Any other visibility, "admin" or an unknown word, leaves the entry out, whatever
        // includeBeta says.
        if (visibility != "public" && !(beta && includeBeta)) continue;
        out.push_back({version, file, beta});
    }
    // Compared as numbers, so "1.10.0" comes before "1.9.0". This must precede the cut below, or
    // newer entries could be lost instead of older ones.
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        return versionNumbers(a.version) > versionNumbers(b.version);
    });
    if (out.size() > downloads::maxListEntries) out.resize(downloads::maxListEntries);
    return true;
}

std::string checkBaseAddress(const std::string& url) {
    const std::string invalid = "not a valid download address";
    // Read as unsigned char, so that bytes from 0x80 up do not turn negative and count as control
    // characters.
    for (unsigned char ch : url)
        if (ch <= ' ' || ch == 0x7F || ch == '\\' || ch == '?' || ch == '#' || ch == '@') return invalid;
    bool secure = hasPrefixNoCase(url, "https://");
    if (!secure && !hasPrefixNoCase(url, "http://")) return "only https addresses are accepted";
    std::string_view rest = std::string_view(url).substr(secure ? 8 : 7);
    std::string_view authority = rest.substr(0, rest.find('/'));
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string_view::npos) return invalid;
        host = host.substr(0, close + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    if (host.empty()) return invalid;
    if (!secure && !isLoopbackHost(host)) return "only https addresses are accepted";
    return {};
}

bool isPlainFileName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (unsigned char ch : name) {
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                  ch == '.' || ch == '_' || ch == '-';
        if (!ok) return false;
    }
    return name.find("..") == std::string::npos;
}

std::string bootloaderFileName(const std::string& file) {
    constexpr std::string_view ending = ".bin";
    std::string_view base = file;
    // The name must be longer than the ending, so ".bin" alone is kept whole and gives
    // ".bin_bootloader.bin".
    if (base.size() > ending.size() && base.substr(base.size() - ending.size()) == ending)
        base.remove_suffix(ending.size());
    return std::string(base) + "_bootloader.bin";
}

// Example: "orvel6_v1_2_1_x.bin" is scanned from "1_2_1_x.bin" and gives "1.2.1". Only the first
// "_v" is tried: "my_voice_v1_2_1.bin" is scanned from "oice", reads no number and returns the
// whole name.
std::string versionFromFileName(const std::string& name) {
    size_t at = name.find("_v");
    if (at == std::string::npos) return name;
    std::string_view s = std::string_view(name).substr(at + 2);
    int read = 0;
    std::array<int, 3> n = scanTriple(s, '_', read);
    if (read < 3) return name;
    return std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]);
}

}  // namespace orvel6::firmware

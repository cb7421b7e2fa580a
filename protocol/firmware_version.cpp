/*
 * Turns the instrument's version answer into three numbers and a build text, and build texts into
 * numbers that can be compared. parse narrows a view of the text from the front, with scanInt
 * consuming one number at a time, while buildOf searches the whole text on its own, so the build
 * is found wherever its marker stands. The build is kept as text, and an odd one does not make
 * parse fail; readBuildStamp is the strict step.
 */
#include "protocol/firmware_version.h"

#include <charconv>

namespace orvel6 {
namespace {

bool isTrimmed(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isTrimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && isTrimmed(s.back())) s.remove_suffix(1);
    return s;
}

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// White space as a scanned number may be preceded by (the C locale's set).
bool isScanSpace(char ch) { return isTrimmed(ch) || ch == '\v' || ch == '\f'; }

std::string buildOf(std::string_view text) {
    constexpr std::string_view marker = "build:";
    size_t at = text.find(marker);
    if (at == std::string_view::npos) return {};
    std::string_view rest = text.substr(at + marker.size());
    // Without a closing bracket find gives npos, and substr then keeps everything to the end of
    // the text.
    return std::string(trim(rest.substr(0, rest.find(')'))));
}

}  // namespace

std::optional<int> scanInt(std::string_view& s) {
    size_t at = 0;
    while (at < s.size() && isScanSpace(s[at])) ++at;
    size_t digits = at;
    if (digits < s.size() && (s[digits] == '+' || s[digits] == '-')) ++digits;
    // Just one sign is taken: in "+-5" the character after the plus is no digit, so the scan ends
    // here and from_chars never sees the minus.
    if (digits >= s.size() || !isDigit(s[digits])) return std::nullopt;
    // from_chars takes a minus sign but no plus sign.
    size_t from = s[at] == '+' ? at + 1 : at;
    int value = 0;
    auto [end, ec] = std::from_chars(s.data() + from, s.data() + s.size(), value);
    if (ec != std::errc()) return std::nullopt;
    // s moves only on success, to the character after the last digit, where parse looks for the
    // next dot.
    s.remove_prefix(size_t(end - s.data()));
    return value;
}

std::optional<FirmwareVersion> FirmwareVersion::parse(const std::string& text) {
    std::string_view s = trim(text);
    if (!s.empty() && s.front() == 'v') s.remove_prefix(1);
    FirmwareVersion v;
    int* fields[] = {&v.major, &v.minor, &v.patch};
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (s.empty() || s.front() != '.') return std::nullopt;
            s.remove_prefix(1);
        }
        std::optional<int> n = scanInt(s);
        if (!n) return std::nullopt;
        *fields[i] = *n;
    }
    v.build = buildOf(text);
    return v;
}

std::string FirmwareVersion::toString() const {
    std::string out = "v" + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!build.empty()) out += " (build " + build + ")";
    return out;
}

std::optional<int64_t> readBuildStamp(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // from_chars would accept a leading minus sign, so the characters are checked first.
    for (char ch : text)
        if (!isDigit(ch)) return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace orvel6

// The instrument's firmware version, parsed from its answer to the version request, and the
// reading of build stamps as numbers for the firmware gates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel6 {

struct FirmwareVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    std::string build;   // build stamp text, empty when the answer had none

    // Three dot-separated numbers at the start (after blanks and one lower-case "v"), each
    // optionally signed; empty when there are fewer or one does not fit an int. The build is
    // the trimmed text after "build:" up to the next ")".
    static std::optional<FirmwareVersion> parse(const std::string& text);

    // "v1.2.0", followed by " (build 2610021200)" when there is a build.
    std::string toString() const;
};

// Reads one int at the front of s the way a "%d" conversion accepts it: white space, an optional
// sign, at least one digit. Empty, and s unchanged, when there is none or it does not fit an int.
std::optional<int> scanInt(std::string_view& s);

// A build stamp as a number: all of the text must be decimal digits and fit 64 bits, else empty.
// Stamps such as 2610020000 are above what an int holds.
std::optional<int64_t> readBuildStamp(std::string_view text);

}  // namespace orvel6

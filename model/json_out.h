// The one way JSON text leaves the program: compact, object keys in ascending byte order
// (nlohmann::json's default object type is a sorted map), and every ill-formed UTF-8
// sequence written as U+FFFD, so that text from the instrument, files or the network can
// never make a dump fail.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace orvel6 {

std::string dumpJson(const nlohmann::json& value);

// JSON has no NaN or infinity; such a float is written as 0 rather than as null, so that
// readers expecting a number get one.
double jsonNumber(double value);

}  // namespace orvel6

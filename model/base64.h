// Base64 (standard alphabet, "=" padding, no line breaks) for binary data inside JSON texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel6 {

std::string toBase64(const std::vector<uint8_t>& bytes);

// Never fails: characters outside the alphabet are skipped, the first "=" or NUL ends the
// text, and bits that do not fill a last byte are dropped.
std::vector<uint8_t> fromBase64(const std::string& text);

}  // namespace orvel6

// Typed reading of JSON objects from outside: page messages, gestures and saved state. Every
// read checks the type before it takes the value. A reader is made with one of two rules for
// a key whose value has the wrong type: page messages and saved state treat it as absent (the
// default applies); gestures treat it as an error, so that a malformed gesture is refused whole
// before its handler acts. Numbers never wrap: integers saturate at the ends of 64 bits, then
// clamp to the range asked for; NaN reads as 0.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvel6 {

// A key (or the object itself) with the wrong JSON type under WrongType::Error. The text names
// the key and the types involved, never the value.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class WrongType {
    Absent,  // the key reads as missing
    Error,   // JsonTypeError is thrown
};

// The text parsed, unless it is not JSON or nests arrays and objects deeper than maxDepth:
// then the discarded value. The depth is checked on the text, before any value is built, so
// that nothing deep is ever copied, printed or walked.
nlohmann::json parseWithinDepth(std::string_view text, int maxDepth);

// A JSON number as a 64-bit integer: fractions are cut toward zero, values beyond the range
// take its nearest end, NaN is 0. Anything but a number is 0.
int64_t saturatedInteger(const nlohmann::json& number);
// A JSON number as a double; NaN is 0. Anything but a number is 0.
double finiteOrZero(const nlohmann::json& number);
// min(max(value, lo), hi), computed without narrowing first.
int clampToInt(int64_t value, int lo, int hi);
// The same for doubles; NaN gives lo.
double clampToRange(double value, double lo, double hi);

class JsonReader {
public:
    // `value` must outlive the reader. A value that is not an object has no keys; under
    // WrongType::Error it throws JsonTypeError at once.
    explicit JsonReader(const nlohmann::json& value, WrongType onWrongType = WrongType::Absent);

    bool isObject() const { return object_ != nullptr; }
    // A key present with any type (also null).
    bool contains(std::string_view key) const;

    // Present keys of the right type; nullopt when absent (or wrong-typed under Absent).
    std::optional<std::string> findString(std::string_view key) const;
    std::optional<bool> findBool(std::string_view key) const;
    std::optional<int64_t> findInteger(std::string_view key) const;  // any number, saturated
    std::optional<double> findNumber(std::string_view key) const;    // any number, NaN as 0
    const nlohmann::json* findArray(std::string_view key) const;
    const nlohmann::json* findObject(std::string_view key) const;

    // With defaults.
    std::string string(std::string_view key, std::string_view fallback = {}) const;
    bool boolean(std::string_view key, bool fallback) const;
    int64_t integer(std::string_view key, int64_t fallback) const;
    // The integer clamped to lo..hi (the default is clamped too).
    int integer(std::string_view key, int fallback, int lo, int hi) const;
    double number(std::string_view key, double fallback) const;

    // Elements of an array under the reader's rule: a number, or nullopt (Absent) / an error.
    std::optional<int64_t> integerElement(const nlohmann::json& element) const;

private:
    const nlohmann::json* find(std::string_view key) const;
    // The key's value when present and `is` holds; a wrong type is absent or an error.
    const nlohmann::json* typed(std::string_view key, bool (nlohmann::json::*is)() const noexcept,
                                const char* wanted) const;

    const nlohmann::json* object_ = nullptr;
    WrongType onWrongType_;
};

}  // namespace orvel6

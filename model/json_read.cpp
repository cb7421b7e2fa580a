/*
 * Takes JSON in two stages: the bracket depth of the text is checked before it is parsed, and
 * values are then taken out of an object by key with a type check. The keyed find methods go
 * through typed, which applies the reader's rule for a wrong type, and the methods with a fallback
 * build on them. Numbers are saturated to 64 bits before any clamp, so that narrowing comes last.
 * The reader holds only a pointer to the caller's JSON, and the arrays and objects it returns are
 * pointers into that same value.
 */
#include "model/json_read.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel6 {

using json = nlohmann::json;

namespace {

// 2^63 is exact as a double, but the largest int64_t, 2^63 - 1, is not and would round up to it.
// The upper range check therefore compares with >= against this value.
constexpr double twoTo63 = 9223372036854775808.0;

std::string typeError(std::string_view key, const char* wanted, const json& value) {
    std::string text = "\"";
    text.append(key);
    text += "\" must be ";
    text += wanted;
    text += ", but is ";
    text += value.type_name();
    return text;
}

}  // namespace

namespace {

// The deepest nesting of brackets outside strings, stopping once past limit.
bool nestsWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (inString) {
            // Skipping the character after a backslash keeps an escaped quote from ending the
            // string, so the bracket in "a\"[" still counts as string text.
            if (ch == '\\')
                ++i;
            else if (ch == '"')
                inString = false;
        } else if (ch == '"') {
            inString = true;
        } else if (ch == '[' || ch == '{') {
            // With limit 2, [[1]] passes and [[[ fails at its third bracket, without reading the
            // rest.
            if (++depth > limit) return false;
        } else if (ch == ']' || ch == '}') {
            // Bracket kinds are not matched here. Text with a surplus closer takes depth below
            // zero, but it is not JSON and the parser discards it.
            --depth;
        }
    }
    return true;
}

}  // namespace

json parseWithinDepth(std::string_view text, int maxDepth) {
    // Too deep gives the same discarded value as a failed parse, so callers need a single check.
    if (!nestsWithin(text, maxDepth)) return json(json::value_t::discarded);
    return json::parse(text, nullptr, false);
}

int64_t saturatedInteger(const json& number) {
    // Unsigned has to be tested first, because is_number_integer is true for unsigned numbers too.
    // Otherwise 18446744073709551615 would wrap to -1 instead of saturating.
    if (number.is_number_unsigned()) {
        const uint64_t u = number.get<uint64_t>();
        return u > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                 : int64_t(u);
    }
    if (number.is_number_integer()) return number.get<int64_t>();
    if (!number.is_number_float()) return 0;
    const double d = number.get<double>();
    // NaN fails both comparisons below and would reach the cast, which is undefined for values
    // outside the range.
    if (std::isnan(d)) return 0;
    if (d >= twoTo63) return std::numeric_limits<int64_t>::max();
    if (d <= -twoTo63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);  // in range: cut toward zero
}

double finiteOrZero(const json& number) {
    if (!number.is_number()) return 0.0;
    const double d = number.get<double>();
    return std::isnan(d) ? 0.0 : d;
}

// The comparison runs in 64 bits: 4294967297 clamped to 0..10 gives 10, where narrowing first
// would give 1. Expects lo <= hi.
int clampToInt(int64_t value, int lo, int hi) {
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(value, lo), hi));
}

double clampToRange(double value, double lo, double hi) {
    // std::max and std::min would pass a NaN through, since its comparisons are false.
    if (std::isnan(value)) return lo;
    return std::min(std::max(value, lo), hi);
}

JsonReader::JsonReader(const json& value, WrongType onWrongType) : onWrongType_(onWrongType) {
    if (value.is_object()) {
        object_ = &value;
    } else if (onWrongType_ == WrongType::Error) {
        throw JsonTypeError(std::string("expected an object, but is ") + value.type_name());
    }
}

const json* JsonReader::find(std::string_view key) const {
    if (object_ == nullptr) return nullptr;
    const auto it = object_->find(key);
    return it == object_->end() ? nullptr : &*it;
}

bool JsonReader::contains(std::string_view key) const {
    return find(key) != nullptr;
}

// Gives the value, null for a missing key, or the reader's rule for a wrong type. A JSON null is a
// wrong type here, not a missing key, so it throws under WrongType::Error.
const json* JsonReader::typed(std::string_view key, bool (json::*is)() const noexcept, const char* wanted) const {
    const json* v = find(key);
    if (v == nullptr || (v->*is)()) return v;
    if (onWrongType_ == WrongType::Error) throw JsonTypeError(typeError(key, wanted, *v));
    return nullptr;
}

std::optional<std::string> JsonReader::findString(std::string_view key) const {
    const json* v = typed(key, &json::is_string, "a string");
    return v ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
}

std::optional<bool> JsonReader::findBool(std::string_view key) const {
    const json* v = typed(key, &json::is_boolean, "a boolean");
    return v ? std::optional<bool>(v->get<bool>()) : std::nullopt;
}

std::optional<int64_t> JsonReader::findInteger(std::string_view key) const {
    const json* v = typed(key, &json::is_number, "a number");
    return v ? std::optional<int64_t>(saturatedInteger(*v)) : std::nullopt;
}

std::optional<double> JsonReader::findNumber(std::string_view key) const {
    const json* v = typed(key, &json::is_number, "a number");
    return v ? std::optional<double>(finiteOrZero(*v)) : std::nullopt;
}

const json* JsonReader::findArray(std::string_view key) const {
    return typed(key, &json::is_array, "an array");
}

const json* JsonReader::findObject(std::string_view key) const {
    return typed(key, &json::is_object, "an object");
}

std::string JsonReader::string(std::string_view key, std::string_view fallback) const {
    std::optional<std::string> s = findString(key);
    return s ? std::move(*s) : std::string(fallback);
}

bool JsonReader::boolean(std::string_view key, bool fallback) const {
    return findBool(key).value_or(fallback);
}

int64_t JsonReader::integer(std::string_view key, int64_t fallback) const {
    return findInteger(key).value_or(fallback);
}

// Under WrongType::Error a wrong type still throws; the fallback covers only a missing key.
int JsonReader::integer(std::string_view key, int fallback, int lo, int hi) const {
    return clampToInt(findInteger(key).value_or(fallback), lo, hi);
}

double JsonReader::number(std::string_view key, double fallback) const {
    return findNumber(key).value_or(fallback);
}

std::optional<int64_t> JsonReader::integerElement(const json& element) const {
    if (element.is_number()) return saturatedInteger(element);
    if (onWrongType_ == WrongType::Error) throw JsonTypeError(typeError("element", "a number", element));
    return std::nullopt;
}

}  // namespace orvel6

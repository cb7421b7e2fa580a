#include "model/json_out.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace orvel6 {

namespace {

using json = nlohmann::json;

// Bytes that a JSON string cannot hold as they are: control characters, the quote, the
// backslash, and everything outside ASCII (which may be ill-formed UTF-8).
constexpr std::array<bool, 256> makeNeedsEscape() {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[size_t(c)] = c < 0x20 || c > 0x7E || c == '"' || c == '\\';
    return table;
}
constexpr std::array<bool, 256> needsEscape = makeNeedsEscape();

// Appends to a buffer grown by doubling, without the per-character checks of push_back.
class Writer {
public:
    // Room for a typical page view, so that a push grows the buffer at most once or twice.
    Writer() { text_.resize(32768); }

    void put(char c) { *room(1) = c; }
    void put(const char* bytes, size_t n) { std::memcpy(room(n), bytes, n); }
    void put(std::string_view bytes) { put(bytes.data(), bytes.size()); }

    // Text that goes out as it is (printable ASCII without quote or backslash, which is nearly
    // every key and most values of the views) is copied while it is checked; other text is
    // escaped, and ill-formed UTF-8 replaced, exactly as the library does it.
    void putString(const std::string& s) {
        const size_t start = used_;
        char* out = room(s.size() + 2);
        *out++ = '"';
        for (const char ch : s) {
            if (needsEscape[static_cast<unsigned char>(ch)]) {
                used_ = start;
                put(json(s).dump(-1, ' ', false, json::error_handler_t::replace));
                return;
            }
            *out++ = ch;
        }
        *out = '"';
    }

    std::string take() {
        text_.resize(used_);
        return std::move(text_);
    }

private:
    char* room(size_t n) {
        if (text_.size() - used_ < n) [[unlikely]]
            grow(n);
        char* at = text_.data() + used_;
        used_ += n;
        return at;
    }

    [[gnu::noinline]] void grow(size_t n) { text_.resize(std::max(text_.size() * 2, used_ + n)); }

    std::string text_;
    size_t used_ = 0;
};

template <class Integer>
void writeInteger(Writer& out, Integer value) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.put(digits, size_t(end - digits));
}

void writeFloat(Writer& out, double value) {
    if (!std::isfinite(value)) {
        out.put("null");
        return;
    }
    // The library's own shortest round-trip form, so that this writer and dump() agree.
    char digits[64];
    const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    out.put(digits, size_t(end - digits));
}

void writeValue(Writer& out, const json& value) {
    switch (value.type()) {
    case json::value_t::object: {
        out.put('{');
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const json::object_t&>()) {
            if (!first) out.put(',');
            first = false;
            out.putString(key);
            out.put(':');
            writeValue(out, member);
        }
        out.put('}');
        return;
    }
    case json::value_t::array: {
        out.put('[');
        bool first = true;
        for (const json& element : value.get_ref<const json::array_t&>()) {
            if (!first) out.put(',');
            first = false;
            writeValue(out, element);
        }
        out.put(']');
        return;
    }
    case json::value_t::string: out.putString(value.get_ref<const std::string&>()); return;
    case json::value_t::boolean: out.put(*value.get_ptr<const json::boolean_t*>() ? "true" : "false"); return;
    case json::value_t::number_integer: writeInteger(out, *value.get_ptr<const json::number_integer_t*>()); return;
    case json::value_t::number_unsigned: writeInteger(out, *value.get_ptr<const json::number_unsigned_t*>()); return;
    case json::value_t::number_float: writeFloat(out, *value.get_ptr<const json::number_float_t*>()); return;
    case json::value_t::null: out.put("null"); return;
    default: out.put(value.dump(-1, ' ', false, json::error_handler_t::replace)); return;
    }
}

}  // namespace

// The model is pushed to the page on every tick it changed: this writes the same text as the
// library's dump() with the replacing error handler, in a fraction of its time.
std::string dumpJson(const nlohmann::json& value) {
    Writer out;
    writeValue(out, value);
    return out.take();
}

double jsonNumber(double value) {
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace orvel6

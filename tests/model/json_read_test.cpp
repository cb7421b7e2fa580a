// Typed reading of outside JSON: each type with its default, wrong types under both rules,
// and numbers at and beyond every range end.
#include "model/json_read.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace orvel6 {
namespace {

using json = nlohmann::json;

constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();

// Fractions are cut toward zero, and numbers beyond int64_t stop at the nearer end. The double
// 9223372036854775808.0 is 2^63, one more than int64Max, so a plain cast of it would be undefined.
// Strings and booleans count as 0 and are not converted, not even "5".
TEST(JsonRead, NumbersSaturateAndNaNIsZero) {
    const struct {
        json number;
        int64_t integer;
        double real;
    } cases[] = {
        {json(7), 7, 7.0},
        {json(-7), -7, -7.0},
        {json(2.9), 2, 2.9},
        {json(-2.9), -2, -2.9},
        {json(4294967296LL), 4294967296LL, 4294967296.0},  // 2^32 stays 2^32, never 0
        {json(1e20), int64Max, 1e20},
        {json(-1e20), int64Min, -1e20},
        {json(18446744073709551615ULL), int64Max, 18446744073709551615.0},
        {json(int64Min), int64Min, -9223372036854775808.0},
        {json(9223372036854775808.0), int64Max, 9223372036854775808.0},
        {json(std::numeric_limits<double>::quiet_NaN()), 0, 0.0},
        {json(std::numeric_limits<double>::infinity()), int64Max, std::numeric_limits<double>::infinity()},
        {json(-std::numeric_limits<double>::infinity()), int64Min, -std::numeric_limits<double>::infinity()},
        {json("5"), 0, 0.0},
        {json(true), 0, 0.0},
    };
    for (const auto& c : cases) {
        // The library dumps NaN and both infinities as null, so a failure in one of those three
        // cases shows null as its number.
        EXPECT_EQ(saturatedInteger(c.number), c.integer) << c.number.dump();
        // Only NaN and values that are not numbers become 0 here; the infinities are expected to
        // come back unchanged.
        EXPECT_EQ(finiteOrZero(c.number), c.real) << c.number.dump();
    }
}

// The large values are picked so that cutting them to 32 bits before clamping would give a
// believable wrong answer: 4294967298 would become 2, which lies within 0 to 127, and -4294967295
// would become 1 instead of the lower end 0.
TEST(JsonRead, ClampsWithoutNarrowingFirst) {
    const struct {
        int64_t value;
        int lo, hi, clamped;
    } cases[] = {
        {4294967296LL, 0, 5, 5}, {4294967298LL, 0, 127, 127}, {-4294967295LL, 0, 5, 0},
        {int64Max, -1, 5, 5},    {int64Min, -1, 5, -1},       {3, 0, 5, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(clampToInt(c.value, c.lo, c.hi), c.clamped) << c.value;
    // NaN compares false with both ends, so an ordinary clamp would let it through; the result has
    // to be 0.0.
    EXPECT_EQ(clampToRange(std::nan(""), 0.0, 1.0), 0.0);
    EXPECT_EQ(clampToRange(1e20, 0.0, 1.0), 1.0);
    EXPECT_EQ(clampToRange(-0.5, 0.0, 1.0), 0.0);
}

// What each typed read gives for one key holding each kind of value, under the rule that a
// wrong type is absent; under the error rule the same reads throw exactly where "absent" was
// caused by a wrong type.
TEST(JsonRead, EachTypeUnderBothRules) {
    // The order here must match the names in kinds and the rows of accepts, since one index k is
    // used for all three.
    const json values[] = {json("text"), json(true), json(3), json(2.5), json::array({1}),
                           json::object({{"a", 1}}), json(nullptr)};
    const char* const kinds[] = {"string", "boolean", "integer", "float", "array", "object", "null"};
    // Which reads accept which kinds: string, bool, integer, number, array, object.
    const bool accepts[7][6] = {
        {true, false, false, false, false, false},  {false, true, false, false, false, false},
        {false, false, true, true, false, false},   {false, false, true, true, false, false},
        {false, false, false, false, true, false},  {false, false, false, false, false, true},
        {false, false, false, false, false, false},
    };
    for (size_t k = 0; k < std::size(values); ++k) {
        const json gesture = {{"key", values[k]}};
        const JsonReader lenient(gesture);
        const JsonReader strict(gesture, WrongType::Error);
        // The order of these six reads is that of the columns of accepts and of the case numbers
        // in throws below.
        const bool found[6] = {
            lenient.findString("key").has_value(), lenient.findBool("key").has_value(),
            lenient.findInteger("key").has_value(), lenient.findNumber("key").has_value(),
            lenient.findArray("key") != nullptr,    lenient.findObject("key") != nullptr,
        };
        // The integer and the number read both accept 3 as well as 2.5. No read accepts null, so a
        // key holding null looks absent to each of them.
        for (int read = 0; read < 6; ++read) EXPECT_EQ(found[read], accepts[k][read]) << kinds[k] << " read " << read;

        // Only JsonTypeError counts as the expected refusal; an exception of another type leaves
        // the lambda and fails the test.
        const auto throws = [&](int read) {
            try {
                switch (read) {
                case 0: (void)strict.findString("key"); break;
                case 1: (void)strict.findBool("key"); break;
                case 2: (void)strict.findInteger("key"); break;
                case 3: (void)strict.findNumber("key"); break;
                case 4: (void)strict.findArray("key"); break;
                default: (void)strict.findObject("key"); break;
                }
            } catch (const JsonTypeError&) {
                return true;
            }
            return false;
        };
        for (int read = 0; read < 6; ++read) EXPECT_EQ(throws(read), !accepts[k][read]) << kinds[k] << " read " << read;
        // contains answers for the key alone, whatever its type, so even a null value counts as
        // present under both rules.
        EXPECT_TRUE(lenient.contains("key"));
        EXPECT_TRUE(strict.contains("key"));
    }
}

// A default is returned both when the key is missing and when its value has the wrong type. Texts
// are not converted: "7" under "wrong" gives the default 60, not 7.
TEST(JsonRead, DefaultsForMissingAndWrongTypedKeys) {
    const json message = {{"s", "on"}, {"b", true}, {"i", 1e20}, {"n", -0.25}, {"wrong", "7"}};
    const JsonReader r(message);
    EXPECT_EQ(r.string("s"), "on");
    EXPECT_EQ(r.string("missing", "fallback"), "fallback");
    EXPECT_EQ(r.string("b"), "");
    EXPECT_TRUE(r.boolean("b", false));
    EXPECT_TRUE(r.boolean("missing", true));
    EXPECT_FALSE(r.boolean("s", false));
    // Without a range 1e20 saturates at int64Max; with the range 0 to 127, on the next line, the
    // same value ends at 127.
    EXPECT_EQ(r.integer("i", int64_t(0)), int64Max);
    EXPECT_EQ(r.integer("i", 0, 0, 127), 127);
    EXPECT_EQ(r.integer("wrong", 60, 12, 108), 60);
    EXPECT_EQ(r.integer("missing", 200, 0, 127), 127);  // the default is clamped too
    EXPECT_EQ(r.integer("n", 5, 0, 127), 0);            // -0.25 cuts to 0
    EXPECT_EQ(r.number("n", 0.5), -0.25);
    EXPECT_EQ(r.number("wrong", 0.5), 0.5);
    EXPECT_FALSE(r.contains("missing"));
}

TEST(JsonRead, NotAnObject) {
    // json("{}") is a string of two characters, not parsed text, so it is no object either.
    for (const json& value : {json::array({1, 2}), json(nullptr), json("{}"), json(3)}) {
        const JsonReader lenient(value);
        EXPECT_FALSE(lenient.isObject());
        EXPECT_FALSE(lenient.contains("type"));
        EXPECT_EQ(lenient.string("type", "none"), "none");
        // Under the error rule the constructor itself throws, so no strict reader exists for such
        // a value and no read is reached.
        EXPECT_THROW(JsonReader(value, WrongType::Error), JsonTypeError) << value.dump();
    }
    EXPECT_TRUE(JsonReader(json::object(), WrongType::Error).isObject());
}

TEST(JsonRead, ArrayElements) {
    const json values = {2, 1e20, "3", nullptr};
    // The elements are handed over as arguments, so the readers stand on empty objects and
    // contribute only their rule for wrong types.
    const JsonReader lenient(json::object());
    const JsonReader strict(json::object(), WrongType::Error);
    EXPECT_EQ(lenient.integerElement(values[0]), 2);
    EXPECT_EQ(lenient.integerElement(values[1]), int64Max);
    EXPECT_EQ(lenient.integerElement(values[2]), std::nullopt);
    EXPECT_EQ(lenient.integerElement(values[3]), std::nullopt);
    // Too large is not a wrong type: 1e20 saturates under the error rule too, and only the string
    // "3" throws.
    EXPECT_EQ(strict.integerElement(values[1]), int64Max);
    EXPECT_THROW((void)strict.integerElement(values[2]), JsonTypeError);
}

// The error texts name keys and types, never a value: they are logged.
TEST(JsonRead, ErrorTextsCarryNoValues) {
    const json gesture = {{"password", "hunter2"}};
    try {
        (void)JsonReader(gesture, WrongType::Error).findInteger("password");
        // Reached only if the read did not throw; without it a missing error would let the test
        // pass.
        FAIL() << "no error";
    } catch (const JsonTypeError& e) {
        // The whole text is compared, so any addition to the message, such as the value found,
        // fails here.
        EXPECT_EQ(std::string(e.what()), "\"password\" must be a number, but is string");
    }
}

}  // namespace
}  // namespace orvel6

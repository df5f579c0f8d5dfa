// Values: their description in the platform's form and exact number conversions.

#include <gtest/gtest.h>

#include "platform/foundation/Value.h"

using namespace platform;

TEST(ValueDescription, MatchesThePlatformForm) {
    struct Case {
        Value value;
        std::string description;
    } cases[] = {
        {Value(), "nil"},
        {Value(true), "true"},
        {Value(-7), "-7"},
        {Value(std::uint64_t{18446744073709551615ULL}), "18446744073709551615"},
        {Value(1.0), "1.0"},
        {Value(0.1), "0.1"},
        {Value(1e20), "1e+20"},
        {Value("text"), "text"},
        {Value(Data::fromString("abc")), "3 bytes"},
        {Value(Array{Value("a"), Value(1)}), "[\"a\", 1]"},
        {Value(Dictionary{}), "[:]"},
        {Value(Dictionary{{"k", Value("v")}}), "[\"k\": \"v\"]"},
        {Value(Date::fromReferenceInterval(0)), "2001-01-01 00:00:00 +0000"},
        {Value(*URL::parse("https://example.com/a")), "https://example.com/a"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.description(), c.description);
}

// exactly<T>() gives a value only when the number fits T with no loss: 1, 1.0 and true all give 1,
// while 1.5, 256 (one past the uint8 maximum), -1 and the string "1" give none. Equality compares
// numeric value, so 3 equals 3.0, but -1 and the uint64 maximum differ.
TEST(ValueNumbers, ExactConversionsLikeBridgedNumbers) {
    EXPECT_EQ(Value(1).exactly<std::uint8_t>(), 1);
    EXPECT_EQ(Value(1.0).exactly<std::uint8_t>(), 1);
    EXPECT_EQ(Value(true).exactly<std::uint8_t>(), 1);
    EXPECT_FALSE(Value(1.5).exactly<std::uint8_t>());
    EXPECT_FALSE(Value(256).exactly<std::uint8_t>());
    EXPECT_FALSE(Value(-1).exactly<std::uint8_t>());
    EXPECT_FALSE(Value("1").exactly<std::uint8_t>());
    EXPECT_EQ(Value(3), Value(3.0));
    EXPECT_NE(Value(-1), Value(std::uint64_t(18446744073709551615ULL)));
}

// The numeric string ordering that version texts are compared by.

#include <gtest/gtest.h>

#include "platform/foundation/StringCompare.h"

using namespace platform;

TEST(StringCompare, DigitRunsCompareByValueAndTheRestByCodePoint) {
    using R = ComparisonResult;
    struct Case {
        std::string a, b;
        R result;
    };
    // Digit runs compare by value, so "007" equals "7" and runs too long for 64-bit integers still
    // order. A text that goes on past an equal prefix sorts after it, even when the extra part is
    // only ".0" or a lone dot.
    const std::vector<Case> cases = {
        {"1.10", "1.9", R::OrderedDescending},
        {"2.0.1", "2.0", R::OrderedDescending},
        {"2.0.0", "2.0", R::OrderedDescending},
        {"14.0.0", "14", R::OrderedDescending},
        {"13.6.1", "14", R::OrderedAscending},
        {"1.9", "1.10", R::OrderedAscending},
        {"2.0", "2.0", R::OrderedSame},
        {"007", "7", R::OrderedSame},
        {"1.01", "1.1", R::OrderedSame},
        {"", "", R::OrderedSame},
        {"", "0", R::OrderedAscending},
        {"a", "B", R::OrderedDescending},  // case-sensitive: 'a' is after 'B'
        {"1.0b2", "1.0b10", R::OrderedAscending},
        {"1.0a", "1.0b", R::OrderedAscending},
        {"1.0", "1.0a", R::OrderedAscending},
        {"x9", "x10", R::OrderedAscending},
        {"é", "z", R::OrderedDescending},  // U+00E9 after U+007A
        {"99999999999999999999999", "99999999999999999999998", R::OrderedDescending},
        {"100000000000000000000000", "99999999999999999999999", R::OrderedDescending},
        {"1.2.3", "1.2.3.", R::OrderedAscending},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareNumeric(c.a, c.b), c.result) << c.a << " vs " << c.b;
        // Swapping the arguments must negate the result, which needs OrderedSame to be zero and
        // the other two to be each other's negation.
        EXPECT_EQ(static_cast<int>(compareNumeric(c.b, c.a)), -static_cast<int>(c.result)) << c.b << " vs " << c.a;
        // isNewerVersion(a, b) holds exactly when a orders after b.
        EXPECT_EQ(isNewerVersion(c.a, c.b), c.result == R::OrderedDescending) << c.a << " vs " << c.b;
    }
}

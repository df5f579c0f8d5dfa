// The standard character sets and their combinations.

#include <gtest/gtest.h>

#include "platform/foundation/CharacterSet.h"

// whitespaces holds horizontal spaces only, including U+3000. whitespacesAndNewlines adds line
// breaks and the U+0085, U+2028 and U+2029 separators.
TEST(CharacterSet, StandardSetsAndCombinations) {
    auto spaces = platform::CharacterSet::whitespaces();
    EXPECT_TRUE(spaces.contains(U' '));
    EXPECT_TRUE(spaces.contains(U'\t'));
    EXPECT_TRUE(spaces.contains(U'\u3000'));
    EXPECT_FALSE(spaces.contains(U'\n'));
    auto all = platform::CharacterSet::whitespacesAndNewlines();
    for (char32_t c : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u2028', U'\u2029'})
        EXPECT_TRUE(all.contains(c));
    EXPECT_FALSE(all.contains(U'x'));
    // decimalDigits includes non-ASCII digits, such as the Arabic-Indic three.
    EXPECT_TRUE(platform::CharacterSet::decimalDigits().contains(U'٣'));
    EXPECT_FALSE(platform::CharacterSet::decimalDigits().contains(U'x'));
    auto ab = platform::CharacterSet::fromCharacters("ab");
    EXPECT_TRUE(ab.inverted().contains(U'c'));
    EXPECT_FALSE(ab.inverted().contains(U'a'));
    EXPECT_TRUE(ab.unioned(platform::CharacterSet::fromRange(U'x', U'z')).contains(U'y'));
    // Values above U+10FFFF are never members, and a range given high-to-low is empty.
    EXPECT_FALSE(ab.contains(0x110000));
    EXPECT_FALSE(platform::CharacterSet::fromRange(U'z', U'a').contains(U'm'));
}

// Regular expressions: compiling, matching and escaping.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/RegularExpression.h"

using platform::Range;

TEST(RegularExpression, CompilesMatchesAndEscapes) {
    // An unbalanced parenthesis makes make() return an empty result rather than an expression.
    EXPECT_FALSE(platform::RegularExpression::make("(unclosed"));
    // With two groups, each match has three ranges: the whole match, then each group in order.
    auto expression = platform::RegularExpression::make("(\\d+)-(x)?");
    ASSERT_TRUE(expression);
    EXPECT_EQ(expression->numberOfCaptureGroups(), 2u);
    auto found = expression->matches("12-x 3-");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].ranges, (std::vector<Range>{{0, 4}, {0, 2}, {3, 1}}));
    // In "3-" at offset 5, the optional group took no part, so its range is {kNotFound, 0}.
    EXPECT_EQ(found[1].ranges, (std::vector<Range>{{5, 2}, {5, 1}, {Range::kNotFound, 0}}));
    // From offset 2 only "3-" can match, and the range running past the end of the text is still
    // accepted.
    EXPECT_EQ(expression->matches("12-x 3-", Range{2, 100}).size(), 1u);
    EXPECT_TRUE(expression->matchesEntirely("7-x"));
    // The whole text must be consumed, and here the trailing "y" is left over.
    EXPECT_FALSE(expression->matchesEntirely("7-xy"));

    std::string nasty = "a.b*c?(d)[e]{f}^g$h|i\\j+k/l-m #n";
    auto literal = platform::RegularExpression::make(platform::RegularExpression::escapedPattern(nasty));
    ASSERT_TRUE(literal);
    EXPECT_TRUE(literal->matchesEntirely(nasty));
    auto ignoring = platform::RegularExpression::make(nasty, platform::RegularExpression::ignoreMetacharacters);
    ASSERT_TRUE(ignoring);
    EXPECT_TRUE(ignoring->matchesEntirely(nasty));
}

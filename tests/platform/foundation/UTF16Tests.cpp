// Offsets in UTF-16 code units and conversions to and from UTF-8.

#include <gtest/gtest.h>

#include "platform/foundation/UTF16.h"

using platform::Range;

TEST(UTF16, OffsetsAndConversions) {
    // UTF-16 length: a is 1, the emoji needs a surrogate pair and counts 2, and 中 is 1, for 4 in
    // all. Each invalid byte also counts as one unit.
    EXPECT_EQ(platform::utf16Length("a😀中"), 4);
    EXPECT_EQ(platform::utf16Length("\xff\xfe"), 2);
    EXPECT_EQ(platform::fromUTF16(platform::toUTF16("a😀中")), "a😀中");
    EXPECT_EQ(platform::repairingUTF8("a\xc3("), "a\uFFFD(");
    EXPECT_EQ(platform::repairingUTF8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
    EXPECT_EQ(platform::fromUTF16(u"\xD83D"), "\uFFFD");
    // With length 5, {2,10} is cut to 3 units, and a not-found location becomes an empty range at
    // the end. A negative start is moved to 0 with its end kept (−10 + 12 = 2), and a negative
    // length becomes 0.
    EXPECT_EQ(platform::clampedRange(Range{2, 10}, 5), (Range{2, 3}));
    EXPECT_EQ(platform::clampedRange(Range{Range::kNotFound, 1}, 5), (Range{5, 0}));
    EXPECT_EQ(platform::clampedRange(Range{-10, 12}, 5), (Range{0, 2}));
    EXPECT_EQ(platform::clampedRange(Range{3, -2}, 5), (Range{3, 0}));
}

/*
 * Checks four things: the UTF-8 validator against valid and malformed sequences, whitespace
 * trimming against Unicode spaces and malformed bytes at the ends, agreement between the trim and
 * the white-space character set at every scalar value, and ASCII-only case folding. The table
 * tests run a list of named cases, so a failure reports which case broke.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/CharacterSet.h"
#include "platform/foundation/Unicode.h"

using namespace std::string_literals;

// The cases cover the edges of each encoding length, overlong forms, surrogates, values past
// U+10FFFF, bad lead and continuation bytes, and text cut short. Several put the byte of interest
// after eight or sixteen ASCII bytes, past a word of plain text. The s literal keeps the embedded
// NUL, so that case checks three bytes rather than one.
TEST(Unicode, UTF8CheckIsStrict) {
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ASCII longer than one word", "the quick brown fox jumps", true},
        {"NUL is a character", "a\0b"s, true},
        {"two, three and four bytes", "\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", true},
        {"highest two-byte and lowest three-byte", "\xDF\xBF\xE0\xA0\x80", true},
        {"last before and first after the surrogates", "\xED\x9F\xBF\xEE\x80\x80", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"non-ASCII after eight ASCII bytes", "abcdefgh\xC3\xA9", true},
        {"overlong slash (two bytes)", "\xC0\xAF", false},
        {"overlong C1", "\xC1\xBF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false},
        {"high surrogate", "\xED\xA0\x80", false},
        {"low surrogate", "\xED\xBF\xBF", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
        {"lone continuation", "a\x80", false},
        {"truncated at the end", "abc\xE4\xB8", false},
        {"truncated before ASCII", "\xE4\xB8z", false},
        {"invalid byte after a long ASCII run", "abcdefghijklmnop\xFF", false},
        {"FE and FF", "\xFE\xFF", false},
    };
    // Streaming the label into the expectation names the failing case in the output.
    for (const auto& c : cases) EXPECT_EQ(platform::isValidUTF8(c.text), c.valid) << c.what;
}

// Only the ends are trimmed, and only real space characters count. The zero-width space, an
// invalid byte, stray continuation bytes, a space sequence cut short and an overlong encoding of a
// space are all kept as text. A trailing space after continuation bytes is still removed.
TEST(Unicode, TrimmingRemovesUnicodeSpaceAndLineBreaksAtBothEnds) {
    struct Case {
        const char* what;
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"empty", "", ""},
        {"only spaces", " \t\r\n\v\f", ""},
        {"ASCII at both ends", "  hi \n", "hi"},
        {"inner space kept", "\ta b\n", "a b"},
        {"no-break space and ideographic space", "\u00A0\u3000hi\u3000\u00A0", "hi"},
        {"next line, line and paragraph separators", "\u0085\u2028hi\u2029", "hi"},
        {"en quad to hair space, narrow and medium spaces", "\u2000\u200Ahi\u202F\u205F", "hi"},
        {"ogham space mark", "\u1680hi", "hi"},
        {"zero-width space is not white space", "\u200Bhi\u200B", "\u200Bhi\u200B"},
        {"non-ASCII text kept whole", " \u4E2D\u6587 ", "\u4E2D\u6587"},
        {"text ending in a multibyte letter", "\u3000\u00E9", "\u00E9"},
        {"only Unicode spaces", "\u3000\u2028\u00A0", ""},
        {"invalid byte is not a space", " \xFF ", "\xFF"},
        {"stray continuation bytes before a space", "a\x80\x80\x80\x80 ", "a\x80\x80\x80\x80"},
        {"space sequence cut short at the end", "a\xE3\x80", "a\xE3\x80"},
        {"overlong form of a space", "a\xE0\x80\xA0", "a\xE0\x80\xA0"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::trimmingWhitespaceAndNewlines(c.text), c.trimmed) << c.what;
}

// The trim's own list of spaces beyond ASCII agrees with the character set built from the Unicode
// library's property data, at every code point.
TEST(Unicode, TrimmingAgreesWithTheWhiteSpaceCharacterSet) {
    const auto spaces = platform::CharacterSet::whitespacesAndNewlines();
    // Every code point up to U+10FFFF is tried, skipping surrogates, which have no UTF-8 form.
    // Each is appended after "x" and counts as trimmed when only "x" is left, so only trailing
    // trimming is compared with set membership. ASSERT stops at the first mismatch, so one fault
    // does not flood the log.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string text = "x";
        platform::appendUTF8(text, c);
        bool trimmed = platform::trimmingWhitespaceAndNewlines(text) == "x";
        ASSERT_EQ(trimmed, spaces.contains(c)) << std::hex << "U+" << static_cast<unsigned>(c);
    }
}

// Only A to Z are folded: the two bytes of É pass through unchanged, so É and é compare unequal.
// "Dark" and "Darker" differ in length and compare unequal.
TEST(Unicode, ASCIILowercaseLeavesOtherBytesAlone) {
    EXPECT_EQ(platform::asciiLowercase("TorvanePro"), "torvanepro");
    EXPECT_EQ(platform::asciiLowercase("\u00C9T\u00C9"), "\u00C9t\u00C9");  // É stays
    EXPECT_TRUE(platform::equalsIgnoringASCIICase("Dark", "dARK"));
    EXPECT_FALSE(platform::equalsIgnoringASCIICase("Dark", "Darker"));
    EXPECT_FALSE(platform::equalsIgnoringASCIICase("\u00C9", "\u00E9"));
}

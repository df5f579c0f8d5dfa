#pragma once

// Small text helpers every layer shares: one of each, so every caller gets the same answer.

#include <string>
#include <string_view>

namespace platform {

// Strict UTF-8: no overlong forms, no surrogates (U+D800 to U+DFFF), nothing above U+10FFFF, no
// truncated sequence. Runs of ASCII are checked eight bytes at a time.
bool isValidUTF8(std::string_view text);

// The code point that starts at byte `i` of `text` and the length of its sequence in bytes, or 0 when
// the bytes there are not a well-formed sequence (truncated, overlong, a stray continuation byte,
// beyond U+10FFFF). Surrogate code points do decode: text that keeps a lone UTF-16 surrogate read from
// a file, so that it is written back unchanged, needs them; `isValidUTF8` refuses them.
std::size_t decodeUTF8(std::string_view text, std::size_t i, char32_t& codePoint);

// Appends the UTF-8 form of `codePoint` (at most U+10FFFF; a surrogate gets its three-byte form).
void appendUTF8(std::string& out, char32_t codePoint);

// `text` without the white space and line breaks at both ends, in the Unicode sense (the platform's
// white-space-and-newline set: Zs, tab, U+000A to U+000D, U+0085, U+2028, U+2029). A view into
// `text`: nothing is copied. Meant for valid UTF-8; an invalid sequence counts as a non-space.
std::string_view trimmingWhitespaceAndNewlines(std::string_view text);

// The value of an ASCII hexadecimal digit (0 to 9, a to f, A to F); -1 for any other character.
int hexDigitValue(char c);

// `text` with A to Z lowered; every other byte unchanged (for schemes, identifiers, extensions).
std::string asciiLowercase(std::string_view text);
// Equal when lowered as above.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);

}  // namespace platform

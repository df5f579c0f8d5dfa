#pragma once

// Texts as property lists carry them. A property list's text is a sequence of UTF-16 code units,
// which may hold a lone surrogate; in a Value it is UTF-8, with a lone surrogate kept as its own
// three-byte sequence (the generalised UTF-8 some call WTF-8), so every text reads back and writes
// out unchanged. NUL is an ordinary character.

#include <string>
#include <string_view>

namespace platform::PropertyList {

std::string textFromUTF16(std::u16string_view units);
std::string textFromLatin1(std::string_view bytes);
// Expects a text for which `isValidText` holds.
std::u16string textToUTF16(std::string_view text);
// UTF-8, where a lone surrogate may stand as its three-byte sequence.
bool isValidText(std::string_view text);

}  // namespace platform::PropertyList

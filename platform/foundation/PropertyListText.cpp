/*
 * Converts texts between a property list's encodings (UTF-16 code units or Latin-1 bytes) and the
 * UTF-8 held in a Value, and checks that a UTF-8 text can be converted back. A lone surrogate is
 * passed through as its own code point rather than rejected, so it survives both directions.
 */
#include "platform/foundation/PropertyListText.h"

#include <algorithm>

#include "platform/foundation/Unicode.h"

namespace platform::PropertyList {

namespace {

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string textFromUTF16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    // A high surrogate followed by a low one becomes one code point, e.g. D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600; any other surrogate goes to appendUTF8 on its own.
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (isHighSurrogate(c) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        appendUTF8(out, c);
    }
    return out;
}

std::string textFromLatin1(std::string_view bytes) {
    // Nearly every text is ASCII, which is the same in both.
    if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    // Each byte is its own code point, so bytes 0x80 to 0xFF become two-byte UTF-8 sequences.
    for (char b : bytes) appendUTF8(out, static_cast<unsigned char>(b));
    return out;
}

std::u16string textToUTF16(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0xFFFD;
        std::size_t length = decodeUTF8(text, i, c);
        // A byte that does not decode still moves the loop forward by one, so the loop always
        // ends.
        i += length ? length : 1;
        // Splits the code point into a surrogate pair, e.g. 0x1F600 gives 0xF600, then D800 + 0x3D
        // = D83D and DC00 + 0x200 = DE00.
        if (c >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    return units;
}

bool isValidText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t length = decodeUTF8(text, i, c);
        // decodeUTF8 returning zero is taken to mean the bytes at i do not decode, which makes the
        // whole text invalid.
        if (!length) return false;
        i += length;
    }
    return true;
}

}  // namespace platform::PropertyList

#include "platform/foundation/Unicode.h"

#include <cstdint>
#include <cstring>

namespace platform {

std::size_t decodeUTF8(std::string_view text, std::size_t i, char32_t& codePoint) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) {
        codePoint = c;
        return 1;
    }
    std::size_t length;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        codePoint = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        codePoint = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        codePoint = c & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Overlong forms and values beyond Unicode are not sequences.
    if ((length == 2 && codePoint < 0x80) || (length == 3 && codePoint < 0x800) ||
        (length == 4 && codePoint < 0x10000) || codePoint > 0x10FFFF)
        return 0;
    return length;
}

void appendUTF8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isValidUTF8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0, n = text.size();
    while (i < n) {
        // ASCII runs, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t codePoint;
        std::size_t length = decodeUTF8(text, i, codePoint);
        // Surrogates are UTF-16's, never UTF-8's.
        if (!length || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

namespace {

bool isASCIISpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The white space and line breaks beyond ASCII: U+0085, U+2028, U+2029 and the space separators
// (Zs). Unicode has kept this list since 6.3, and a test holds it to ICU's property data; a fixed
// list keeps the trim, which every process runs, from loading the Unicode library at all.
bool isSpaceBeyondASCII(char32_t c) {
    switch (c) {
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

// The space that ends at byte `end` (after `begin`), as its length in bytes, or 0 when the
// character that ends there is not a space beyond ASCII or not a well-formed sequence.
std::size_t spaceBefore(std::string_view text, std::size_t begin, std::size_t end) {
    std::size_t start = end;
    // Back over continuation bytes to the byte that leads the sequence: at most three of them.
    while (start > begin && end - start < 3 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    if (start == begin) return 0;
    --start;
    char32_t c;
    std::size_t length = decodeUTF8(text.substr(0, end), start, c);
    return length == end - start && isSpaceBeyondASCII(c) ? length : 0;
}

}  // namespace

std::string_view trimmingWhitespaceAndNewlines(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::size_t begin = 0;
    while (begin < n) {
        if (s[begin] < 0x80) {
            if (!isASCIISpace(s[begin])) break;
            ++begin;
            continue;
        }
        char32_t c;
        std::size_t length = decodeUTF8(text, begin, c);
        if (!length || !isSpaceBeyondASCII(c)) break;
        begin += length;
    }
    std::size_t end = n;
    while (end > begin) {
        if (s[end - 1] < 0x80) {
            if (!isASCIISpace(s[end - 1])) break;
            --end;
            continue;
        }
        std::size_t length = spaceBefore(text, begin, end);
        if (!length) break;
        end -= length;
    }
    return text.substr(begin, end - begin);
}

std::string asciiLowercase(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace platform

// Splitting a shell word list into its words, and quoting one word for a shell.
//
// The text is read the way zsh reads the arguments of a command it is about to run: blanks separate
// words, and single quotes, double quotes, $'...' and backslashes quote. It is only read, never run,
// so a text is a list of paths only when it holds nothing but words. Anything that would make the
// shell do more than pass words along (a second command after a separator or a line break, a pipe,
// a redirection, a subshell, a command substitution) makes it no list at all, as does a quote left
// open. An unquoted word starting with "#" begins a comment that runs to the end of the line.
// Variables, globs, tildes and braces are not expanded: their words come back as typed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "XQKit/Process.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Unicode.h"

namespace XQKit {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Characters that end a command or plumb it into another: never part of a path list.
bool isOperator(char c) {
    switch (c) {
        case '\n':
        case ';':
        case '&':
        case '|':
        case '<':
        case '>':
        case '(':
        case ')':
        case '`': return true;
        default: return false;
    }
}

int digitValue(char c, int base) {
    int v = platform::hexDigitValue(c);
    return v < base ? v : -1;
}

// Reads up to `maxDigits` digits of `base` at `i`; absent when there is none.
std::optional<std::uint32_t> number(std::string_view text, std::size_t& i, int base, int maxDigits) {
    std::uint32_t value = 0;
    int digits = 0;
    while (digits < maxDigits && i < text.size() && digitValue(text[i], base) >= 0) {
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digitValue(text[i], base));
        ++i;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
}

// The body of $'...' from `i` (just after the opening quote) to its closing quote, escapes decoded.
// False when the quote is never closed or an escape makes a character no path can hold.
bool readAnsiQuoted(std::string_view text, std::size_t& i, std::string& word) {
    while (i < text.size()) {
        char c = text[i++];
        if (c == '\'') return true;
        if (c != '\\') {
            word += c;
            continue;
        }
        if (i >= text.size()) return false;
        char e = text[i++];
        std::optional<std::uint32_t> cp;
        switch (e) {
            case 'a': word += '\a'; continue;
            case 'b': word += '\b'; continue;
            case 'e':
            case 'E': word += '\x1B'; continue;
            case 'f': word += '\f'; continue;
            case 'n': word += '\n'; continue;
            case 'r': word += '\r'; continue;
            case 't': word += '\t'; continue;
            case 'v': word += '\v'; continue;
            case 'x': cp = number(text, i, 16, 2); break;
            case 'u': cp = number(text, i, 16, 4); break;
            case 'U': cp = number(text, i, 16, 8); break;
            case 'c':
                if (i >= text.size()) return false;
                cp = static_cast<std::uint32_t>(static_cast<unsigned char>(text[i++]) & 0x1F);
                break;
            default:
                if (e >= '0' && e <= '7') {
                    --i;
                    cp = number(text, i, 8, 3);
                    break;
                }
                word += e;  // \\, \', \" and any other character stand for themselves
                continue;
        }
        if (!cp) {  // \x, \u or \U without digits: the letter itself
            word += e;
            continue;
        }
        if (*cp == 0 || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return false;
        if (e == 'x' || (e >= '0' && e <= '7'))
            word += static_cast<char>(*cp);  // a byte, as the shell writes it
        else
            platform::appendUTF8(word, *cp);
    }
    return false;
}

}  // namespace

std::vector<std::string> parseFilePaths(const std::string& text) {
    std::string_view s = text;
    if (s.find('\0') != std::string_view::npos || !platform::isValidUTF8(s)) return {};
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;  // a word has begun (an empty quoted word counts)
    bool plain = true;    // the word has no quote or escape in it
    // False when the word cannot be an argument: a bare closing brace is shell grammar.
    auto endWord = [&] {
        if (inWord && plain && word == "}") return false;
        if (!word.empty()) words.push_back(word);
        word.clear();
        inWord = false;
        plain = true;
        return true;
    };
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (isBlank(c)) {
            if (!endWord()) return {};
            ++i;
            continue;
        }
        if (isOperator(c)) return {};
        if (c == '#' && !inWord) {
            // A comment: the rest of the line is ignored, and a line after it is a second command.
            if (s.find('\n', i) != std::string_view::npos) return {};
            break;
        }
        inWord = true;
        if (c == '\\' || c == '\'' || c == '"' || (c == '$' && i + 1 < s.size() && s[i + 1] == '\'')) plain = false;
        if (c == '\\') {
            if (i + 1 < s.size() && s[i + 1] != '\n') word += s[i + 1];  // an escaped line break joins lines
            i += 2;
        } else if (c == '\'') {
            auto close = s.find('\'', i + 1);
            if (close == std::string_view::npos) return {};
            word += s.substr(i + 1, close - i - 1);
            i = close + 1;
        } else if (c == '"') {
            ++i;
            bool closed = false;
            while (i < s.size()) {
                char d = s[i];
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d == '`' || (d == '$' && i + 1 < s.size() && s[i + 1] == '(')) return {};
                if (d == '\\' && i + 1 < s.size()) {
                    char e = s[i + 1];
                    if (e == '$' || e == '`' || e == '"' || e == '\\')
                        word += e;
                    else if (e != '\n')
                        word.append({d, e});
                    i += 2;
                    continue;
                }
                word += d;
                ++i;
            }
            if (!closed) return {};
        } else if (c == '$' && i + 1 < s.size() && s[i + 1] == '(') {
            return {};
        } else if (c == '$' && i + 1 < s.size() && s[i + 1] == '\'') {
            i += 2;
            if (!readAnsiQuoted(s, i, word)) return {};
        } else {
            word += c;
            ++i;
        }
    }
    if (!endWord()) return {};
    // Bytes written by $'\xHH' escapes must still make UTF-8 text.
    for (const auto& w : words)
        if (!platform::isValidUTF8(w)) return {};
    return words;
}

std::string shellFilePath(const std::string& text) {
    if (text.empty()) return "''";
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace XQKit

/*
 * Implements the URL value and its percent-encoding helpers. parse checks characters, escapes and
 * the port, and the private constructor then runs split, which records the offsets of scheme,
 * authority, path, query and fragment once. Every accessor slices text_ by those offsets, so text_
 * and the offsets must stay in step. Path edits build a new full text and construct a new URL
 * rather than patching offsets. fileURLWithPath and appendingPathComponent may ask FileManager
 * whether a path is a directory to decide on a trailing "/".
 */
#include "platform/foundation/URL.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PathUtilities.h"
#include "platform/foundation/Unicode.h"

#include <unistd.h>

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>

namespace platform {

namespace {

bool isHex(char c) { return hexDigitValue(c) >= 0; }

// Characters a URL may hold unescaped: unreserved, reserved and "%" (checked separately).
bool isURLCharacter(char c) {
    // The cast keeps negative char values, which are bytes of 128 and above, out of isalnum's
    // undefined range.
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case ':':
        case '/':
        case '?':
        case '#':
        case '[':
        case ']':
        case '@':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=': return true;
        default: return false;
    }
}

std::string currentDirectory() {
    char buffer[PATH_MAX];
    // When getcwd fails, for example because the path exceeds PATH_MAX, relative paths are
    // resolved against "/".
    if (getcwd(buffer, sizeof buffer)) return buffer;
    return "/";
}

// Appends `text` to `out` with every byte other than letters, digits and `allowed` percent-encoded.
void appendPercentEncoded(std::string& out, std::string_view text, std::string_view allowed) {
    static const char* digits = "0123456789ABCDEF";
    // The ASCII bytes kept as they are, one bit each: letters, digits and `allowed`. A bit test per
    // byte, where asking the locale and searching `allowed` for each byte cost more than the rest of
    // making a file URL.
    std::uint64_t low = ((std::uint64_t(1) << 10) - 1) << '0';  // bytes 0-63: the digits
    // 'A'-64 is 1 and 'a'-64 is 33, so upper-case letters fill bits 1-26 and lower-case letters
    // fill bits 33-58 of the second word.
    std::uint64_t high =
        (((std::uint64_t(1) << 26) - 1) << ('A' - 64)) | (((std::uint64_t(1) << 26) - 1) << ('a' - 64));
    for (char c : allowed) {
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes of 128 and above in `allowed` are ignored, so non-ASCII bytes are always escaped.
        if (u < 64)
            low |= std::uint64_t(1) << u;
        else if (u < 128)
            high |= std::uint64_t(1) << (u - 64);
    }
    auto kept = [&](unsigned char u) {
        return u < 64 ? ((low >> u) & 1) != 0 : u < 128 && ((high >> (u - 64)) & 1) != 0;
    };
    // This reserves only a lower bound, since an escaped byte takes three characters.
    out.reserve(out.size() + text.size());
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (kept(u)) {
            out += c;
        } else {
            out += '%';
            // The high nibble comes first, then the low one. A space (0x20) becomes "%20" and byte
            // 0xE9 becomes "%E9".
            out += digits[u >> 4];
            out += digits[u & 15];
        }
    }
}

}  // namespace

std::string percentEncode(std::string_view text, std::string_view allowed) {
    std::string out;
    appendPercentEncoded(out, text, allowed);
    return out;
}

std::optional<std::string> removingPercentEncoding(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The runs between escapes are copied whole: most paths have none or few.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t percent = text.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, percent - i));
        // The escape needs two characters after '%'. "%4" at the end, or "%G1", makes the whole
        // text fail.
        if (percent + 2 >= text.size() || !isHex(text[percent + 1]) || !isHex(text[percent + 2])) return std::nullopt;
        out += static_cast<char>(hexDigitValue(text[percent + 1]) * 16 + hexDigitValue(text[percent + 2]));
        i = percent + 3;
    }
    // An escape such as "%FF" decodes to a byte that is not UTF-8 on its own, so the result is
    // absent even though every escape was well formed.
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}

// Because split runs on every construction, the offsets always describe text_.
URL::URL(std::string text) : text_(std::move(text)) { split(); }

std::optional<URL> URL::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool seenFragment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // The escape's two hex digits are skipped so that they are not checked as URL
            // characters.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
            i += 2;
            continue;
        }
        if (!isURLCharacter(c)) return std::nullopt;
        if (c == '#') {
            // A second '#' makes the text invalid.
            if (seenFragment) return std::nullopt;
            seenFragment = true;
        }
    }
    URL url{std::string(text)};
    // A scheme must be followed by something or be a scheme-only URL like "mailto:"; a bad port is
    // not a URL.
    if (url.authorityBegin_ != std::string::npos) {
        std::string authority = url.text_.substr(url.authorityBegin_, url.authorityEnd_ - url.authorityBegin_);
        auto at = authority.rfind('@');
        std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
        auto colon = hostPort.rfind(':');
        // The port is whatever follows the last ':' of the host part. Hosts holding ']' skip this
        // check so that an IPv6 literal's colons are not read as a port. An empty port ("h:")
        // passes.
        if (colon != std::string::npos && hostPort.find(']') == std::string::npos) {
            std::string port = hostPort.substr(colon + 1);
            for (char c : port)
                if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        }
    }
    return url;
}

void URL::split() {
    const std::string& t = text_;
    std::size_t i = 0;
    // scheme
    if (!t.empty() && std::isalpha(static_cast<unsigned char>(t[0]))) {
        std::size_t j = 1;
        while (j < t.size() &&
               (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '+' || t[j] == '-' || t[j] == '.'))
            ++j;
        // Without a ':' there is no scheme and i stays 0, so "a/b" is read as a relative path.
        if (j < t.size() && t[j] == ':') {
            schemeEnd_ = j;
            i = j + 1;
        }
    }
    // authority
    if (t.compare(i, 2, "//") == 0) {
        authorityBegin_ = i + 2;
        std::size_t j = authorityBegin_;
        while (j < t.size() && t[j] != '/' && t[j] != '?' && t[j] != '#') ++j;
        authorityEnd_ = j;
        i = j;
    }
    pathBegin_ = i;
    while (i < t.size() && t[i] != '?' && t[i] != '#') ++i;
    pathEnd_ = i;
    if (i < t.size() && t[i] == '?') {
        queryBegin_ = i + 1;
        while (i < t.size() && t[i] != '#') ++i;
        queryEnd_ = i;
    }
    // The fragment runs to the end of the text.
    if (i < t.size() && t[i] == '#') fragmentBegin_ = i + 1;
}

URL URL::fileURLWithPath(std::string_view path, std::optional<bool> isDirectory) {
    std::string absolute(path);
    if (absolute.empty() || absolute[0] != '/') {
        std::string base = currentDirectory();
        absolute = base + (base.ends_with('/') ? "" : "/") + absolute;
    }
    if (!isDirectory) isDirectory = FileManager::defaultManager().directoryExists(absolute);
    if (*isDirectory && !absolute.ends_with('/')) absolute += '/';
    std::string text = "file://";
    appendPercentEncoded(text, absolute, kURLPathAllowed);
    return URL(std::move(text));
}

// With no scheme the slice is empty, so the URL is not a file URL.
bool URL::isFileURL() const { return equalsIgnoringASCIICase(std::string_view(text_).substr(0, schemeEnd_), "file"); }

std::string URL::scheme() const { return text_.substr(0, schemeEnd_); }

std::optional<std::string> URL::host() const {
    if (authorityBegin_ == std::string::npos) return std::nullopt;
    std::string authority = text_.substr(authorityBegin_, authorityEnd_ - authorityBegin_);
    // User info ends at the last '@', so an '@' inside the user part does not cut the host short.
    if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        // A bracketed IPv6 host is returned without its brackets, and its colons are not taken for
        // a port.
        return authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    if (auto colon = authority.rfind(':'); colon != std::string::npos) authority.erase(colon);
    if (authority.empty()) return isFileURL() ? std::nullopt : std::optional<std::string>("");
    // When decoding fails, the host is returned as written.
    return removingPercentEncoding(authority).value_or(authority);
}

std::optional<int> URL::port() const {
    if (authorityBegin_ == std::string::npos) return std::nullopt;
    std::string authority = text_.substr(authorityBegin_, authorityEnd_ - authorityBegin_);
    if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    auto close = authority.find(']');
    auto colon = authority.rfind(':');
    // A colon before ']' belongs to an IPv6 literal, not to a port.
    if (colon == std::string::npos || (close != std::string::npos && colon < close)) return std::nullopt;
    std::string_view digits = std::string_view(authority).substr(colon + 1);
    int port = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // Only digits make a port ("http://a]:b" has none); a number too large for one is none either.
    if (digits.empty() || digits[0] == '-' || ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return port;
}

std::string URL::percentEncodedPath() const { return std::string(encodedPath()); }

std::string URL::path() const {
    std::string_view raw = encodedPath();
    auto escaped = removingPercentEncoding(raw);
    // When the path will not decode (a malformed escape or non-UTF-8 result), it is kept escaped.
    // Trailing slashes are then trimmed, but "/" stays.
    std::string decoded = escaped ? std::move(*escaped) : std::string(raw);
    while (decoded.size() > 1 && decoded.ends_with('/')) decoded.pop_back();
    return decoded;
}

std::string URL::fileSystemRepresentation() const {
    std::string_view raw = encodedPath();
    std::string bytes;
    bytes.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Each well-formed escape becomes its byte, whether or not the result is UTF-8. A stray
        // '%' is kept as it is.
        if (raw[i] == '%' && i + 2 < raw.size() && isHex(raw[i + 1]) && isHex(raw[i + 2])) {
            bytes += static_cast<char>(hexDigitValue(raw[i + 1]) * 16 + hexDigitValue(raw[i + 2]));
            i += 2;
        } else {
            bytes += raw[i];
        }
    }
    while (bytes.size() > 1 && bytes.ends_with('/')) bytes.pop_back();
    return bytes;
}

std::optional<std::string> URL::query() const {
    if (queryBegin_ == std::string::npos) return std::nullopt;
    return text_.substr(queryBegin_, queryEnd_ - queryBegin_);
}

std::optional<std::string> URL::fragment() const {
    if (fragmentBegin_ == std::string::npos) return std::nullopt;
    return text_.substr(fragmentBegin_);
}

// The decoded path follows the platform's path rules.
std::vector<std::string> URL::pathComponents() const { return platform::pathComponents(path()); }
std::string URL::lastPathComponent() const { return platform::lastPathComponent(path()); }
std::string URL::pathExtension() const { return platform::pathExtension(path()); }

// This looks at the path as written, so an empty path is never a directory path.
bool URL::hasDirectoryPath() const { return pathEnd_ > pathBegin_ && text_[pathEnd_ - 1] == '/'; }

URL URL::appendingPathComponent(std::string_view component, std::optional<bool> isDirectory) const {
    std::string base = percentEncodedPath();
    if (!base.ends_with('/')) base += '/';
    std::string addition = percentEncode(component, kURLPathAllowed);
    while (!addition.empty() && addition[0] == '/') addition.erase(0, 1);
    std::string newPath = base + addition;
    bool directory = isDirectory.value_or(false);
    // Without an explicit answer, only file URLs ask the file system; other schemes get no
    // trailing "/".
    if (!isDirectory && isFileURL())
        directory = FileManager::defaultManager().directoryExists(removingPercentEncoding(newPath).value_or(newPath));
    if (directory && !newPath.ends_with('/')) newPath += '/';
    return URL(text_.substr(0, pathBegin_) + newPath + text_.substr(pathEnd_));
}

URL URL::deletingLastPathComponent() const {
    std::string p = percentEncodedPath();
    while (p.size() > 1 && p.ends_with('/')) p.pop_back();
    auto slash = p.rfind('/');
    // "/a/b/" becomes "/a/", "/a" becomes "/", "/" stays "/", and a path with no '/' (including an
    // empty one) becomes "./".
    std::string newPath = slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
    return URL(text_.substr(0, pathBegin_) + newPath + text_.substr(pathEnd_));
}

}  // namespace platform

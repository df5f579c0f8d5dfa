/*
 * Reads key files into a map from group name to a map of raw values, and decodes values only when
 * an accessor asks. string unescapes the whole value, stringList splits at unescaped ";" before
 * unescaping each item, and boolean compares the raw text. parse does all its checks up front and
 * fails the whole file on the first bad line. escapeKeyFileValue is the writing counterpart of
 * unescapeKeyFileValue.
 */
#include "platform/appkit/DesktopKeyFile.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Unicode.h"

namespace platform {

namespace {

// Desktop entries use letters, digits and "-"; the lists of default applications use MIME types
// ("x-scheme-handler/demo", "application/vnd.ms-excel", "image/svg+xml") as keys.
bool isKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == '.' || c == '+' || c == '_';
}

std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string unescapeKeyFileValue(std::string_view raw, bool inList) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it stands.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        char next = raw[i + 1];
        switch (next) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            // Outside a list, "\;" stays two characters, so string() gives the raw escape back;
            // stringList has already split at unescaped ";" and asks for the plain ";" here.
            case ';':
                if (inList)
                    out += ';';
                else
                    out += "\\;";
                break;
            default:
                out += '\\';
                out += next;
                break;
        }
        ++i;
    }
    return out;
}

std::string escapeKeyFileValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            // Only a space at either end becomes \s, because parse trims spaces and tabs from both
            // ends of a value; likewise a trailing "\r" would be trimmed and a "\n" would end the
            // line, hence their escapes.
            case ' ': out += i == 0 || i + 1 == value.size() ? "\\s" : " "; break;
            default: out += c; break;
        }
    }
    return out;
}

std::optional<DesktopKeyFile> DesktopKeyFile::parse(std::string_view text) {
    // The size bound is checked before the UTF-8 scan, so oversized text is refused without
    // scanning it.
    if (text.size() > kMaxBytes || !isValidUTF8(text)) return std::nullopt;
    DesktopKeyFile file;
    std::map<std::string, std::string>* current = nullptr;
    std::size_t lines = 0;
    while (!text.empty()) {
        // Blank lines and comment lines count toward kMaxLines as well.
        if (++lines > kMaxLines) return std::nullopt;
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Trimming also drops a trailing "\r", so files with CRLF line ends parse the same as LF
        // ones.
        line = trimSpaces(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // "[]" and a header without a closing bracket are refused; spaces inside the name are
            // kept.
            if (line.back() != ']' || line.size() < 3) return std::nullopt;
            std::string_view name = line.substr(1, line.size() - 2);
            for (char c : name)
                if (c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            // A repeated header reopens the same group, so its entries merge with the earlier ones
            // and a later equal key overwrites.
            current = &file.groups_[std::string(name)];
            continue;
        }
        auto equals = line.find('=');
        if (equals == std::string_view::npos || !current) return std::nullopt;
        std::string_view key = trimSpaces(line.substr(0, equals));
        std::string_view value = trimSpaces(line.substr(equals + 1));
        bool localised = false;
        if (auto bracket = key.find('['); bracket != std::string_view::npos) {
            // A localised key must end in "]"; its base is still checked below and then the entry
            // is dropped, so "Name[de]=x" neither fails nor replaces Name.
            if (key.back() != ']' || bracket == 0) return std::nullopt;
            key = key.substr(0, bracket);
            localised = true;
        }
        if (key.empty()) return std::nullopt;
        for (char c : key)
            if (!isKeyCharacter(c)) return std::nullopt;
        if (!localised) (*current)[std::string(key)] = std::string(value);
    }
    return file;
}

std::optional<DesktopKeyFile> DesktopKeyFile::read(const std::string& path) {
    // kMaxBytes is passed to the read, and parse checks the size again on what comes back.
    auto data = FileManager::defaultManager().contents(path, kMaxBytes);
    if (!data) return std::nullopt;
    return parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

const std::string* DesktopKeyFile::rawValue(const std::string& group, const std::string& key) const {
    auto g = groups_.find(group);
    if (g == groups_.end()) return nullptr;
    auto k = g->second.find(key);
    return k == g->second.end() ? nullptr : &k->second;
}

std::optional<std::string> DesktopKeyFile::string(const std::string& group, const std::string& key) const {
    const std::string* raw = rawValue(group, key);
    if (!raw) return std::nullopt;
    return unescapeKeyFileValue(*raw);
}

std::vector<std::string> DesktopKeyFile::stringList(const std::string& group, const std::string& key) const {
    std::vector<std::string> items;
    const std::string* raw = rawValue(group, key);
    if (!raw) return items;
    std::string_view text = *raw;
    auto add = [&](std::size_t from, std::size_t to) {
        if (to > from) items.push_back(unescapeKeyFileValue(text.substr(from, to - from), true));
    };
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        if (text[i] == '\\') {
            // Skipping two characters keeps "\;" inside the current item; a lone trailing
            // backslash simply ends the scan.
            i += 2;  // an escaped character, ";" among them, never separates
            continue;
        }
        if (text[i] == ';') {
            add(start, i);
            start = i + 1;
        }
        ++i;
    }
    // add skips empty items, so "a;;b;" gives a and b.
    add(start, text.size());
    return items;
}

bool DesktopKeyFile::boolean(const std::string& group, const std::string& key, bool fallback) const {
    const std::string* raw = rawValue(group, key);
    if (!raw) return fallback;
    // Only the exact lowercase words count, so "True" or "1" give the fallback.
    if (*raw == "true") return true;
    if (*raw == "false") return false;
    return fallback;
}

const std::map<std::string, std::string>* DesktopKeyFile::group(const std::string& group) const {
    auto g = groups_.find(group);
    return g == groups_.end() ? nullptr : &g->second;
}

}  // namespace platform

#pragma once

// The key-file format the desktop keeps its application entries (".desktop") and its default
// applications ("mimeapps.list") in: "[Group]" headers, "Key=Value" lines, "#" comments. Values are
// kept as written and decoded when asked for (\s \n \t \r \\, and \; inside lists).
//
// These files come from anyone who can write to an applications folder, so reading is bounded (size
// and line count) and strict: text that is not UTF-8, a line that is neither a header, an entry nor a
// comment, or an entry before the first header makes the whole file unreadable, as the desktop's own
// readers treat it. Localised keys ("Name[de]") are skipped: the program shows untranslated names.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class DesktopKeyFile {
public:
    static constexpr std::size_t kMaxBytes = 256 * 1024;
    static constexpr std::size_t kMaxLines = 10000;

    // Absent when the text is over the bounds or not a key file.
    static std::optional<DesktopKeyFile> parse(std::string_view text);
    // The file at `path` read and parsed; absent when it cannot be read, is larger than kMaxBytes, or
    // does not parse.
    static std::optional<DesktopKeyFile> read(const std::string& path);

    bool hasGroup(const std::string& group) const { return groups_.count(group) != 0; }
    // The value as written (escapes not decoded).
    const std::string* rawValue(const std::string& group, const std::string& key) const;
    // The value with its escapes decoded.
    std::optional<std::string> string(const std::string& group, const std::string& key) const;
    // A ";"-separated list, each item decoded; a trailing ";" ends the list, empty items are dropped.
    std::vector<std::string> stringList(const std::string& group, const std::string& key) const;
    // "true" or "false"; anything else is `fallback`.
    bool boolean(const std::string& group, const std::string& key, bool fallback = false) const;
    // The keys of a group, in order (the last of equal keys counts).
    const std::map<std::string, std::string>* group(const std::string& group) const;

private:
    std::map<std::string, std::map<std::string, std::string>> groups_;
};

// Decodes the string escapes of a key-file value: \s \n \t \r \\ (and \; when `inList`); an unknown
// escape keeps its backslash.
std::string unescapeKeyFileValue(std::string_view raw, bool inList = false);
// The value written so that unescapeKeyFileValue gives it back: "\\" and line breaks, tabs and a
// leading space escaped.
std::string escapeKeyFileValue(std::string_view value);

}  // namespace platform

/*
 * Turns a parsed key file into a DesktopEntry and builds argument vectors from its Exec line in
 * two stages. First, splitDesktopExec cuts the raw value into words by its quoting rules. Then
 * commandLine walks those words and expands field codes against the URLs, a local-path view of
 * them, the name, the icon and the desktop file path. Both stages cap the count at kMaxArguments
 * and return absent rather than a partial list. isLaunchableApplication uses commandLine with no
 * URLs as its validity test, and quoteDesktopExecArgument writes text that splitDesktopExec reads
 * back as one word.
 */
#include "platform/appkit/DesktopEntry.h"

#include <algorithm>

#include "platform/foundation/URL.h"
#include "platform/foundation/Unicode.h"

namespace platform {

namespace {

const std::string kGroup = "Desktop Entry";

// The local path of a file URL; absent for any other URL.
std::optional<std::string> localPath(const std::string& text) {
    if (text.starts_with('/')) return text;
    auto url = URL::parse(text);
    if (!url || !url->isFileURL()) return std::nullopt;
    std::string path = url->path();
    // An empty path, or one with an embedded NUL, is refused, so that URL is left out of the path
    // list.
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

bool isIDElementCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::optional<std::vector<std::string>> splitDesktopExec(std::string_view exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inArgument) {
                // The cap is checked before each push, so the 4097th word makes the whole split
                // absent.
                if (arguments.size() == DesktopEntry::kMaxArguments) return std::nullopt;
                arguments.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
            continue;
        }
        // Set before the quote cases, so an empty pair "" still yields an empty word.
        inArgument = true;
        if (c == '"') {
            bool closed = false;
            for (++i; i < exec.size(); ++i) {
                char q = exec[i];
                if (q == '"') {
                    closed = true;
                    break;
                }
                if (q == '\\' && i + 1 < exec.size() &&
                    (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' || exec[i + 1] == '\\'))
                    q = exec[++i];
                current += q;
            }
            if (!closed) return std::nullopt;
        } else if (c == '\'') {
            // Single quotes have no escapes: everything up to the next single quote is copied, and
            // a missing closing quote makes the line invalid.
            auto end = exec.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            current.append(exec.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '\\' && i + 1 < exec.size()) {
            current += exec[++i];
        } else {
            current += c;
        }
    }
    if (inArgument) {
        if (arguments.size() == DesktopEntry::kMaxArguments) return std::nullopt;
        arguments.push_back(std::move(current));
    }
    if (arguments.empty()) return std::nullopt;
    return arguments;
}

std::optional<DesktopEntry> DesktopEntry::fromKeyFile(const DesktopKeyFile& file) {
    if (!file.hasGroup(kGroup)) return std::nullopt;
    DesktopEntry entry;
    entry.type = file.string(kGroup, "Type").value_or("");
    entry.name = file.string(kGroup, "Name").value_or("");
    entry.exec = file.string(kGroup, "Exec");
    entry.tryExec = file.string(kGroup, "TryExec");
    entry.icon = file.string(kGroup, "Icon");
    entry.workingDirectory = file.string(kGroup, "Path");
    entry.hidden = file.boolean(kGroup, "Hidden");
    entry.noDisplay = file.boolean(kGroup, "NoDisplay");
    entry.mimeTypes = file.stringList(kGroup, "MimeType");
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text) {
    auto file = DesktopKeyFile::parse(text);
    if (!file) return std::nullopt;
    return fromKeyFile(*file);
}

std::optional<DesktopEntry> DesktopEntry::read(const std::string& path) {
    auto file = DesktopKeyFile::read(path);
    if (!file) return std::nullopt;
    return fromKeyFile(*file);
}

bool DesktopEntry::isLaunchableApplication() const {
    // Passing no URLs checks only that Exec splits, expands and yields a non-empty program; the
    // argument list itself is discarded.
    return type == "Application" && !hidden && commandLine({}).has_value();
}

bool DesktopEntry::handlesMimeType(std::string_view mimeType) const {
    return std::any_of(mimeTypes.begin(), mimeTypes.end(),
                       [&](const std::string& listed) { return equalsIgnoringASCIICase(listed, mimeType); });
}

std::optional<std::vector<std::string>> DesktopEntry::commandLine(const std::vector<std::string>& urls,
                                                                  const std::string& desktopFilePath) const {
    if (!exec) return std::nullopt;
    auto split = splitDesktopExec(*exec);
    if (!split) return std::nullopt;
    std::vector<std::string> paths;
    for (const auto& url : urls)
        if (auto path = localPath(url)) paths.push_back(std::move(*path));

    std::vector<std::string> result;
    bool tookFiles = false;
    // Every push goes through add, which refuses past kMaxArguments so a long URL list cannot grow
    // the result without bound; a refusal makes the whole line absent.
    auto add = [&](std::string argument) {
        if (result.size() >= kMaxArguments) return false;
        result.push_back(std::move(argument));
        return true;
    };
    for (const auto& argument : *split) {
        // Whole-argument codes that stand for any number of arguments.
        if (argument == "%U" || argument == "%F" || argument == "%i") {
            // %i does not count as taking files, so an Exec holding only %i still gets the URLs
            // appended at the end.
            tookFiles = tookFiles || argument != "%i";
            const auto& items = argument == "%U" ? urls : paths;
            if (argument == "%i") {
                if (icon && !icon->empty() && (!add("--icon") || !add(*icon))) return std::nullopt;
                continue;
            }
            for (const auto& item : items)
                if (!add(item)) return std::nullopt;
            continue;
        }
        if (argument == "%u" || argument == "%f") {
            tookFiles = true;
            const auto& items = argument == "%u" ? urls : paths;
            // Only the first item is used; the remaining URLs are dropped rather than appended,
            // because tookFiles is now set.
            if (!items.empty() && !add(items.front())) return std::nullopt;
            continue;
        }
        // Standing alone, a deprecated code leaves no empty word behind; inside a longer word it
        // is cut out below, so "--x=%d" becomes "--x=".
        if (argument.size() == 2 && argument[0] == '%' &&
            std::string_view("dDnNvm").find(argument[1]) != std::string_view::npos)
            continue;  // a deprecated code standing alone leaves no argument behind
        std::string expanded;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            if (argument[i] != '%') {
                expanded += argument[i];
                continue;
            }
            // A "%" at the end of a word, including a word that is just "%", makes the whole line
            // invalid.
            if (i + 1 == argument.size()) return std::nullopt;
            switch (char code = argument[++i]) {
                case '%': expanded += '%'; break;
                case 'u':
                case 'f': {
                    tookFiles = true;
                    const auto& items = code == 'u' ? urls : paths;
                    if (!items.empty()) expanded += items.front();
                    break;
                }
                // %c and %k are pasted into the surrounding word; with the default empty
                // desktopFilePath, a lone %k gives an empty word.
                case 'c': expanded += name; break;
                case 'k': expanded += desktopFilePath; break;
                case 'd':
                case 'D':
                case 'n':
                case 'N':
                case 'v':
                case 'm': break;
                default: return std::nullopt;  // %U %F %i inside an argument, or a code that does not exist
            }
        }
        if (!add(std::move(expanded))) return std::nullopt;
    }
    if (!tookFiles)
        for (const auto& url : urls)
            if (!add(url)) return std::nullopt;
    // Also refuses an empty program name, as from Exec="%f" with no URLs or Exec=`"" x`.
    if (result.empty() || result.front().empty()) return std::nullopt;
    return result;
}

std::string quoteDesktopExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        // Escaped and percent-doubled inside double quotes, so splitDesktopExec reads it back as
        // one word and commandLine turns "%%" back into "%": a b$% becomes "a b\$%%".
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';  // a field code otherwise
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::optional<std::string> reverseDNSApplicationID(std::string_view desktopFileID) {
    if (!desktopFileID.ends_with(".desktop")) return std::nullopt;
    // 8 is the length of ".desktop"; the ID that remains may be at most 255 characters.
    std::string_view id = desktopFileID.substr(0, desktopFileID.size() - 8);
    if (id.empty() || id.size() > 255) return std::nullopt;
    std::size_t elements = 0;
    std::size_t start = 0;
    // Walks the dot-separated elements; a leading, trailing or doubled dot yields an empty element
    // and fails, so "com.x-y.App_2.desktop" passes while "org.2do.App.desktop" fails on the digit.
    while (start <= id.size()) {
        auto dot = id.find('.', start);
        std::string_view element =
            id.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (element.empty() || (element[0] >= '0' && element[0] <= '9')) return std::nullopt;
        for (char c : element)
            if (!isIDElementCharacter(c)) return std::nullopt;
        ++elements;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (elements < 2) return std::nullopt;
    return std::string(id);
}

}  // namespace platform

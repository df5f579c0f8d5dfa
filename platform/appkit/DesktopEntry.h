#pragma once

// An application as the Linux desktop describes it: the "[Desktop Entry]" group of a ".desktop" file,
// and the command line that opens URLs in it.
//
// The command line is never given to a shell. "Exec" is split into arguments by its own quoting rules
// (double quotes, inside which \" \` \$ \\ stand for the character; single quotes, taken literally, as
// the desktop's launchers accept too) and its field codes are expanded after splitting, so a URL with
// spaces, quotes or ";" is always exactly one argument:
//   %u %f   one URL / local path (the first), as one argument; nothing when there is none
//   %U %F   each URL / local path as an argument of its own (only as a whole argument)
//   %i      "--icon" and the Icon value, when there is one (only as a whole argument)
//   %c      the name;  %k  the path of the desktop file;  %%  a "%"
//   %d %D %n %N %v %m  deprecated: removed
// Any other field code makes the line invalid. %f and %F take only file URLs (as paths). When the line
// has none of %u %U %f %F, the URLs are appended, one argument each.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/DesktopKeyFile.h"

namespace platform {

class DesktopEntry {
public:
    static constexpr std::size_t kMaxArguments = 4096;

    std::string type;
    std::string name;
    std::optional<std::string> exec;
    std::optional<std::string> tryExec;
    std::optional<std::string> icon;
    std::optional<std::string> workingDirectory;  // "Path"
    bool hidden = false;
    bool noDisplay = false;
    std::vector<std::string> mimeTypes;

    // The "[Desktop Entry]" group of a parsed key file; absent without one.
    static std::optional<DesktopEntry> fromKeyFile(const DesktopKeyFile& file);
    static std::optional<DesktopEntry> parse(std::string_view text);
    static std::optional<DesktopEntry> read(const std::string& path);

    // An application that can be started: Type=Application, not Hidden, with an Exec line that splits
    // and expands.
    bool isLaunchableApplication() const;
    // Whether the MimeType list names `mimeType` (compared without regard to ASCII case).
    bool handlesMimeType(std::string_view mimeType) const;

    // The arguments (program first) that open `urls`; absent when Exec is missing or invalid, or the
    // result is empty. `desktopFilePath` is what %k stands for.
    std::optional<std::vector<std::string>> commandLine(const std::vector<std::string>& urls,
                                                        const std::string& desktopFilePath = {}) const;
};

// The arguments of an Exec value (after the key file's own escapes are decoded) by its quoting rules,
// field codes still in place; absent for an unbalanced quote, an empty line, or too many arguments.
std::optional<std::vector<std::string>> splitDesktopExec(std::string_view exec);

// `argument` written for an Exec line so that it splits back as exactly this one argument: in double
// quotes, with " ` $ \ escaped and "%" doubled (before the key file's own escaping; see escapeKeyFileValue).
std::string quoteDesktopExecArgument(std::string_view argument);

// "org.example.App.desktop" -> "org.example.App": the identifier of an application whose desktop file
// ID is a reverse-DNS name (two or more dot-separated elements of letters, digits, "_" and "-", none
// empty or starting with a digit); absent for IDs such as "firefox.desktop".
std::optional<std::string> reverseDNSApplicationID(std::string_view desktopFileID);

}  // namespace platform

/*
 * Registers this program as the user's default handler for kSchemeType and turns the preview on in
 * a shared preference, or undoes the registration. Installing writes a desktop entry, edits the
 * user's default-applications list, then sets "spacePreviewStyle" in "configPro". The first step
 * that fails stops the process and leaves earlier steps in place. editDefaultApplication is a
 * line-based editor of the list's "[Default Applications]" group, used both to set our ID and to
 * remove it.
 */
#include "PreviewSetup.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "XQKit/XQLog.h"
#include "platform/appkit/DesktopApplications.h"
#include "platform/appkit/DesktopEntry.h"
#include "platform/appkit/DesktopKeyFile.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PathUtilities.h"
#include "platform/foundation/Unicode.h"
#include "platform/foundation/UserDefaults.h"

namespace preview {

namespace {

// Includes the brackets, because it is compared with a whole trimmed header line; the group name
// must match exactly, including case.
const std::string kDefaultGroup = "[Default Applications]";

// A trailing '\r' is also stripped, so lines from files with CRLF endings compare the same.
std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// getline drops each '\n' and adds no empty line after a final newline. "a\nb\n" gives {"a", "b"},
// and an empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The result of createDirectory is not checked; a missing folder shows up as the error code from
// writeAtomically.
bool writeText(const std::string& path, const std::string& text, std::string& error) {
    auto& files = platform::FileManager::defaultManager();
    files.createDirectory(platform::deletingLastPathComponent(path), true);
    int code = 0;
    if (files.writeAtomically(path, platform::Data::fromString(text), &code)) return true;
    error = "cannot write " + path + ": " + std::strerror(code);
    return false;
}

// " %u" is added after quoting, so the placeholder stays a field code; the whole command line is
// then escaped as a key-file value.
std::string desktopFileText(const std::string& programPath) {
    std::string exec = platform::quoteDesktopExecArgument(programPath) + " %u";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Torvane Preview\n"
           "Comment=Shows what the archives selected in the file manager hold\n"
           "Exec=" +
           platform::escapeKeyFileValue(exec) +
           "\n"
           "MimeType=" +
           std::string(kSchemeType) +
           ";\n"
           "NoDisplay=true\n"
           "Terminal=false\n";
}

// The user's list as it is now; absent (with `error`) when it is there but not a list we may edit.
std::optional<std::string> currentList(const std::string& path, std::string& error) {
    // A missing list counts as empty, so the group is created from nothing. A list that cannot be
    // read or parsed gives nullopt and is never overwritten.
    auto& files = platform::FileManager::defaultManager();
    if (!files.fileExists(path)) return std::string();
    int code = 0;
    auto data = files.contents(path, platform::DesktopKeyFile::kMaxBytes, &code);
    if (!data) {
        error = "cannot read " + path + ": " + std::strerror(code);
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(data->data()), data->size());
    if (!platform::DesktopKeyFile::parse(text)) {
        error = path + " is not a list of default applications; it is left as it is";
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::string desktopFilePath() {
    return platform::DesktopApplications::userApplicationsFolder() + "/" + kApplicationID + ".desktop";
}

// With a desktopID, the group's line for `type` becomes "type=desktopID;" and every other ID
// listed for the type is dropped. With an empty desktopID, only removeID is taken out:
// "t=me.desktop;x.desktop;" becomes "t=x.desktop;", and "t=me.desktop;" loses the line entirely.
std::string editDefaultApplication(const std::string& text, const std::string& type, const std::string& desktopID,
                                   const std::string& removeID) {
    auto lines = splitLines(text);
    std::vector<std::string> out;
    bool inGroup = false, groupSeen = false, written = false;
    auto entryLine = [&] { return type + "=" + desktopID + ";"; };
    for (const auto& line : lines) {
        std::string_view content = trimmed(line);
        if (content.starts_with('[')) {
            if (inGroup && !written && !desktopID.empty()) {
                out.push_back(entryLine());
                written = true;
            }
            // A second group with the same name is also edited, but the entry is written only once
            // because of `written`.
            inGroup = content == kDefaultGroup;
            groupSeen = groupSeen || inGroup;
            out.push_back(line);
            if (inGroup && !written && !desktopID.empty()) {
                out.push_back(entryLine());
                written = true;
            }
            continue;
        }
        auto equals = content.find('=');
        // The key is trimmed and compared ignoring ASCII case, so "Text/X =" matches "text/x".
        if (inGroup && equals != std::string_view::npos &&
            platform::equalsIgnoringASCIICase(trimmed(content.substr(0, equals)), type)) {
            if (!desktopID.empty()) continue;  // replaced by the line written under the header
            // Only our own ID is taken out; other applications listed for the type stay.
            std::string kept;
            std::string_view list = content.substr(equals + 1);
            while (!list.empty()) {
                auto semicolon = list.find(';');
                std::string_view id = trimmed(list.substr(0, semicolon));
                if (!id.empty() && id != removeID) kept += std::string(id) + ";";
                // A list without a final ';' still ends, because the rest is taken as the last ID.
                list.remove_prefix(semicolon == std::string_view::npos ? list.size() : semicolon + 1);
            }
            if (!kept.empty()) out.push_back(type + "=" + kept);
            continue;
        }
        out.push_back(line);
    }
    // When there is no group, it is appended at the end, with a blank line first if the last line
    // is not empty.
    if (!groupSeen && !desktopID.empty()) {
        if (!out.empty() && !trimmed(out.back()).empty()) out.push_back("");
        out.push_back(kDefaultGroup);
        out.push_back(entryLine());
    }
    std::string result;
    // Every line ends in '\n', so an edited file always ends with a newline.
    for (const auto& line : out) result += line + "\n";
    return result;
}

bool installPreviewer(const std::string& programPath, std::string& error) {
    if (!writeText(desktopFilePath(), desktopFileText(programPath), error)) return false;
    std::string list = platform::DesktopApplications::userMimeappsFile();
    auto text = currentList(list, error);
    if (!text) return false;
    // The ID is the desktop file's name, so it matches the file written by desktopFilePath().
    if (!writeText(list, editDefaultApplication(*text, kSchemeType, std::string(kApplicationID) + ".desktop"), error))
        return false;

    // Switched on as the Torvane applications switch it: "spacePreviewStyle" = 1 in "configPro".
    auto defaults = platform::UserDefaults::suite(kGroupSuite);
    if (!defaults) {
        error = "the shared preferences cannot be opened";
        return false;
    }
    platform::Value config = defaults->object("configPro");
    // Other keys in "configPro" are kept. A value that is not a dictionary is replaced by one
    // holding only this key.
    platform::Dictionary dictionary = config.dictionary() ? *config.dictionary() : platform::Dictionary{};
    dictionary["spacePreviewStyle"] = platform::Value(std::uint8_t{1});
    // Writing to the store and synchronizing are both required; either failing is reported.
    if (!defaults->set("configPro", platform::Value(std::move(dictionary))) || !defaults->synchronize()) {
        error = "the shared preferences cannot be written";
        return false;
    }
    XQKit::XQLog("Installed the previewer: ", desktopFilePath());
    return true;
}

// The shared preference set by installPreviewer is left unchanged here.
bool uninstallPreviewer(std::string& error) {
    auto& files = platform::FileManager::defaultManager();
    std::string desktopFile = desktopFilePath();
    if (files.fileExists(desktopFile) && !files.removeItem(desktopFile)) {
        error = "cannot remove " + desktopFile;
        return false;
    }
    std::string list = platform::DesktopApplications::userMimeappsFile();
    if (!files.fileExists(list)) return true;
    auto text = currentList(list, error);
    if (!text) return false;
    std::string edited = editDefaultApplication(*text, kSchemeType, "", std::string(kApplicationID) + ".desktop");
    // An unchanged list is not rewritten.
    if (edited != *text && !writeText(list, edited, error)) return false;
    XQKit::XQLog("Removed the previewer: ", desktopFile);
    return true;
}

}  // namespace preview

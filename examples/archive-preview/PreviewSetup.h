#pragma once

// Installing the previewer for the user: a desktop file named by the Torvane Pro application ID, so
// the agent finds "com.holmquay.TorvanePro" installed; the default handler of "torvanepro:" URLs in
// the user's mimeapps.list (other entries kept); and the Space-preview setting switched on in the
// preferences the Torvane applications share. Uninstalling removes the file and the handler entry,
// and leaves the setting as it is.

#include <string>

namespace preview {

inline constexpr const char* kGroupSuite = "Q7T3VN5XK2.group.cn.holmquay.Torvane";
inline constexpr const char* kApplicationID = "com.holmquay.TorvanePro";
inline constexpr const char* kSchemeType = "x-scheme-handler/torvanepro";

// The desktop file's path ($XDG_DATA_HOME/applications/com.holmquay.TorvanePro.desktop).
std::string desktopFilePath();

// False with `error` set when a step fails; the steps done before it stay done.
bool installPreviewer(const std::string& programPath, std::string& error);
bool uninstallPreviewer(std::string& error);

// The text of a mimeapps.list with `type` set to `desktopID` under [Default Applications] (or, when
// `desktopID` is empty, with `removeID` taken out of that entry); every other line kept as it was.
std::string editDefaultApplication(const std::string& text, const std::string& type, const std::string& desktopID,
                                   const std::string& removeID = {});

}  // namespace preview

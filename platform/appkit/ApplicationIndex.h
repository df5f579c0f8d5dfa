#pragma once

// The installed applications the workspace knows: ".app" bundle folders in /Applications,
// ~/Applications and the folders in XQ_APPLICATION_DIRS (colon-separated), one level of sub-folders
// deep; after them the desktop's applications (DesktopApplications) whose desktop file ID is a
// reverse-DNS name ("com.example.App.desktop"), which the desktop takes for an application ID: such an
// application has that bundle identifier and claims the URL schemes of its "x-scheme-handler/" MIME
// types. The search folders are watched with inotify, so a lookup costs one read of each inotify
// descriptor while nothing changes. Not thread-safe: the workspace guards it.

#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/DesktopApplications.h"
#include "platform/appkit/Workspace.h"

namespace platform {

// An installed application as the index knows it.
struct AppRecord {
    std::string path;  // the bundle folder, or the desktop file
    std::string bundleIdentifier;
    std::string version;  // "CFBundleShortVersionString", "0" when the bundle has none
    std::string name;     // display name, else bundle name, else folder name
    std::string folderName;
    std::optional<std::string> executable;
    std::vector<std::string> schemes;  // URL schemes it claims, lower case
    // For a desktop application: its entry, whose Exec line says how to start it.
    std::optional<DesktopEntry> desktopEntry;

    // Starting this application with `arguments`.
    LaunchRequest launchRequest(std::vector<std::string> arguments) const;
    bool claimsScheme(const std::string& lowercaseScheme) const;
    // The bundle folder's URL, or the desktop file's.
    URL url() const { return URL::fileURLWithPath(path, !desktopEntry.has_value()); }
};

// The application in the bundle folder at `path`; absent when it has no readable Info.plist or no
// bundle identifier (the system would not know it either). A path ending in ".desktop" is read as a
// desktop application, whose bundle identifier is its file name without ".desktop".
std::optional<AppRecord> readApplication(const std::string& path);
// The record of a desktop application; `bundleIdentifier` is the reverse-DNS ID when it has one, else
// the desktop file ID.
AppRecord applicationRecord(const DesktopApplication& application);

class ApplicationIndex {
public:
    ApplicationIndex() = default;
    ~ApplicationIndex();
    ApplicationIndex(const ApplicationIndex&) = delete;
    ApplicationIndex& operator=(const ApplicationIndex&) = delete;

    // Brings the list up to date (re-scans only when a watched folder changed or the search folders
    // did) and answers it.
    const std::vector<AppRecord>& applications();
    // The desktop's application for URLs of the scheme (lower case): its default handler of
    // "x-scheme-handler/<scheme>"; absent when it has none.
    std::optional<AppRecord> desktopHandler(const std::string& lowercaseScheme);

private:
    static std::vector<std::string> searchFolders();
    void watch(const std::string& path);
    void scanFolder(const std::string& folder, int depth);
    void scanBundles(const std::vector<std::string>& folders, const std::string& key);

    int fd_ = -1;
    bool dirty_ = true;
    std::string folderKey_;
    std::vector<AppRecord> bundles_;
    std::vector<AppRecord> apps_;  // the bundles, then the desktop applications with application IDs
    DesktopApplications desktop_;
};

}  // namespace platform

#pragma once

// The installed applications the workspace knows: ".app" bundle folders in /Applications,
// ~/Applications and the folders in XQ_APPLICATION_DIRS (colon-separated), one level of sub-folders
// deep. The search folders are watched with inotify, so a lookup costs one read of the inotify
// descriptor while nothing changes. Not thread-safe: the workspace guards it.

#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Workspace.h"

namespace platform {

// An installed application as the index knows it.
struct AppRecord {
    std::string path;
    std::string bundleIdentifier;
    std::string version;  // "CFBundleShortVersionString", "0" when the bundle has none
    std::string name;     // display name, else bundle name, else folder name
    std::string folderName;
    std::optional<std::string> executable;
    std::vector<std::string> schemes;  // URL schemes it claims, lower case

    // Starting this application with `arguments`.
    LaunchRequest launchRequest(std::vector<std::string> arguments) const;
    bool claimsScheme(const std::string& lowercaseScheme) const;
};

// The application in the bundle folder at `path`; absent when it has no readable Info.plist or no
// bundle identifier (the system would not know it either).
std::optional<AppRecord> readApplication(const std::string& path);

class ApplicationIndex {
public:
    ApplicationIndex() = default;
    ~ApplicationIndex();
    ApplicationIndex(const ApplicationIndex&) = delete;
    ApplicationIndex& operator=(const ApplicationIndex&) = delete;

    // Brings the list up to date (re-scans only when a watched folder changed or the search folders
    // did) and answers it.
    const std::vector<AppRecord>& applications();

private:
    static std::vector<std::string> searchFolders();
    void watch(const std::string& path);
    void scanFolder(const std::string& folder, int depth);

    int fd_ = -1;
    bool dirty_ = true;
    std::string folderKey_;
    std::vector<AppRecord> apps_;
};

}  // namespace platform

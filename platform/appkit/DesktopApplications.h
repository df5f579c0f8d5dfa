#pragma once

// The applications the Linux desktop knows, and which one it opens a kind of content in.
//
// Applications are the ".desktop" files in the "applications" folders of $XDG_DATA_HOME
// (~/.local/share) and $XDG_DATA_DIRS (/usr/local/share:/usr/share), sub-folders included; a file's
// ID is its path below that folder with "/" made "-", and the first folder holding an ID wins (a
// Hidden entry there hides the ID). Only entries that can be started count: Type=Application, Exec
// valid and its program found, TryExec (when given) found.
//
// The application for a MIME type ("x-scheme-handler/torvanepro") is chosen as `xdg-mime query
// default` chooses it, from the "mimeapps.list" files (each preceded by "<desktop>-mimeapps.list" for
// the desktops in $XDG_CURRENT_DESKTOP) of $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, then the applications
// folders: the first installed entry under [Default Applications]; else the first of [Added
// Associations] that no earlier file's [Removed Associations] took away; else the first entry whose
// MimeType lists it and that no file removed.
//
// The folders are watched with inotify, so while nothing changes a lookup costs one read of the
// inotify descriptor. Not thread-safe: the workspace guards it.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/appkit/DesktopEntry.h"

namespace platform {

struct DesktopApplication {
    std::string id;       // "org.example.App.desktop"
    std::string path;     // the file it was read from
    std::string program;  // Exec's program, found on $PATH
    DesktopEntry entry;
};

class DesktopApplications {
public:
    static constexpr std::size_t kMaxFiles = 5000;
    static constexpr int kMaxDepth = 3;

    DesktopApplications() = default;
    ~DesktopApplications();
    DesktopApplications(const DesktopApplications&) = delete;
    DesktopApplications& operator=(const DesktopApplications&) = delete;

    // Brings the applications up to date; true when they changed since the last call.
    bool refresh();
    // The applications, in folder order (call `refresh` first).
    const std::vector<DesktopApplication>& applications() const { return applications_; }
    // The application that opens `mimeType` ("x-scheme-handler/<scheme>" for a URL scheme); null when
    // none does. Refreshes first.
    const DesktopApplication* defaultApplication(const std::string& mimeType);

    // The application in the desktop file at `path` under the ID `id`; absent unless it can be
    // started (see above).
    static std::optional<DesktopApplication> load(const std::string& id, const std::string& path);

    // The user's own applications folder ($XDG_DATA_HOME/applications) and list of default
    // applications ($XDG_CONFIG_HOME/mimeapps.list), where a program installs itself for the user.
    static std::string userApplicationsFolder();
    static std::string userMimeappsFile();
    // The folders searched, in order of precedence, from the environment as it is now.
    static std::vector<std::string> applicationFolders();
    static std::vector<std::string> mimeappsFiles();

private:
    enum class WatchKind { Applications, Config, Ancestor };
    // What an event in a watched folder means: any change of an applications folder, a changed list in
    // a configuration folder, the creation of a missing folder below an ancestor.
    struct Watch {
        bool applications = false;
        bool config = false;
        std::set<std::string> children;
    };
    void readEvents();
    void watch(const std::string& path, WatchKind kind, const std::string& child = {});
    void watchFolderOrAncestor(const std::string& folder, WatchKind kind);
    void scanFolder(const std::string& folder, const std::string& prefix, int depth, std::set<std::string>& seen);
    const DesktopApplication* byID(const std::string& id) const;

    int fd_ = -1;
    bool dirty_ = true;
    std::string foldersKey_;
    std::map<int, Watch> watches_;
    std::size_t filesSeen_ = 0;
    std::vector<DesktopApplication> applications_;
    std::map<std::string, std::size_t> byID_;
    std::vector<DesktopKeyFile> mimeapps_;
};

}  // namespace platform

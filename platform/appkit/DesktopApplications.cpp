/*
 * Finds the applications the desktop can launch and picks the default application for a MIME type,
 * caching both between calls. `refresh` compares the relevant environment variables with the last
 * scan and drains pending inotify events; on a change, it reopens the inotify descriptor, rescans
 * every applications folder, and rereads every mimeapps list. Each watch descriptor maps to a
 * `Watch` that records why its folder was watched, so `readEvents` marks the cache dirty only for
 * events that matter. `defaultApplication` refreshes first, then walks the lists in precedence
 * order before falling back to the entries' own MimeType keys.
 */
#include "platform/appkit/DesktopApplications.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PathUtilities.h"
#include "platform/foundation/Unicode.h"

namespace platform {

namespace {

// An XDG base folder variable: its value when absolute, else the default.
std::string baseFolder(const char* variable, const std::string& fallback) {
    // A relative or empty value is ignored in favour of the default.
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    return fallback;
}

std::vector<std::string> baseFolders(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    std::vector<std::string> folders;
    // An empty variable counts as unset. Relative entries are dropped.
    for (auto& folder : colonSeparatedList(value && *value ? value : fallback))
        if (folder.starts_with('/')) folders.push_back(std::move(folder));
    return folders;
}

void addUnique(std::vector<std::string>& list, std::string item) {
    while (item.size() > 1 && item.ends_with('/')) item.pop_back();
    // The first occurrence wins, which keeps the list in precedence order.
    for (const auto& existing : list)
        if (existing == item) return;
    list.push_back(std::move(item));
}

std::string home() { return FileManager::defaultManager().homeDirectory(); }

// The desktops named in $XDG_CURRENT_DESKTOP, lower case, for "<desktop>-mimeapps.list".
std::vector<std::string> currentDesktops() {
    std::vector<std::string> desktops;
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    for (const auto& name : colonSeparatedList(value ? value : ""))
        if (name.find('/') == std::string::npos && name.size() < 64) desktops.push_back(asciiLowercase(name));
    return desktops;
}

const std::string kDefaultGroup = "Default Applications";
const std::string kAddedGroup = "Added Associations";
const std::string kRemovedGroup = "Removed Associations";

// These events cover entries created, removed, renamed, rewritten or changed in attributes, and
// also the watched folder itself being deleted or moved.
constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

DesktopApplications::~DesktopApplications() {
    if (fd_ >= 0) ::close(fd_);
}

std::string DesktopApplications::userApplicationsFolder() {
    return baseFolder("XDG_DATA_HOME", home() + "/.local/share") + "/applications";
}

std::string DesktopApplications::userMimeappsFile() {
    return baseFolder("XDG_CONFIG_HOME", home() + "/.config") + "/mimeapps.list";
}

std::vector<std::string> DesktopApplications::applicationFolders() {
    std::vector<std::string> folders;
    addUnique(folders, userApplicationsFolder());
    for (const auto& folder : baseFolders("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        addUnique(folders, folder + "/applications");
    return folders;
}

std::vector<std::string> DesktopApplications::mimeappsFiles() {
    std::vector<std::string> folders;
    // The order of precedence is config home, config dirs, then the applications folders. Within
    // each folder, desktop-specific lists come first: with XDG_CURRENT_DESKTOP=GNOME, the folder
    // ~/.config yields ~/.config/gnome-mimeapps.list and then ~/.config/mimeapps.list.
    addUnique(folders, baseFolder("XDG_CONFIG_HOME", home() + "/.config"));
    for (const auto& folder : baseFolders("XDG_CONFIG_DIRS", "/etc/xdg")) addUnique(folders, folder);
    for (const auto& folder : applicationFolders()) addUnique(folders, folder);
    auto desktops = currentDesktops();
    std::vector<std::string> files;
    for (const auto& folder : folders) {
        for (const auto& desktop : desktops) files.push_back(folder + "/" + desktop + "-mimeapps.list");
        files.push_back(folder + "/mimeapps.list");
    }
    return files;
}

void DesktopApplications::watch(const std::string& path, WatchKind kind, const std::string& child) {
    // Adding the same path twice returns the same descriptor, so the flags of several kinds
    // accumulate in one entry. A failure, including when there is no inotify descriptor, leaves
    // the path unwatched.
    int wd = ::inotify_add_watch(fd_, path.c_str(), kWatchMask);
    if (wd < 0) return;
    auto& watch = watches_[wd];
    if (kind == WatchKind::Applications) watch.applications = true;
    if (kind == WatchKind::Config) watch.config = true;
    if (kind == WatchKind::Ancestor) watch.children.insert(child);
}

void DesktopApplications::watchFolderOrAncestor(const std::string& folder, WatchKind kind) {
    // A folder that does not exist yet: watch the nearest folder above it that does, so its creation
    // marks the applications stale without a stat on every lookup.
    std::string child;
    // `child` comes back empty when the folder itself exists. Otherwise it names the entry below
    // `existing` whose creation is awaited, and `readEvents` matches event names against it.
    std::string existing = nearestExistingFolder(folder, &child);
    if (child.empty())
        watch(folder, kind);
    else
        watch(existing, WatchKind::Ancestor, child);
}

void DesktopApplications::readEvents() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // The descriptor is non-blocking, so once the queue is drained `read` fails instead of
        // waiting, and the loop ends.
        ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length <= 0) return;
        // Events vary in length: a fixed header is followed by `len` bytes of NUL-padded name, so
        // `at` advances by both.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // An overflow means events were lost. A deleted, moved or ignored watch means a folder
            // is no longer watched. Both force a full rescan.
            if (event->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                dirty_ = true;
                continue;
            }
            // The name is padded with NULs, so the view stops at the first one.
            std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
            auto it = watches_.find(event->wd);
            if (it == watches_.end()) continue;
            const Watch& watch = it->second;
            // Other programs write their settings into the configuration folders all the time; only
            // the lists matter there.
            if (watch.applications || (watch.config && name.ends_with("mimeapps.list")) ||
                watch.children.count(std::string(name)))
                dirty_ = true;
        }
    }
}

std::optional<DesktopApplication> DesktopApplications::load(const std::string& id, const std::string& path) {
    auto entry = DesktopEntry::read(path);
    if (!entry || entry->type != "Application" || entry->hidden) return std::nullopt;
    // A TryExec program that cannot be found makes the entry unusable, just as a missing Exec
    // program does.
    if (entry->tryExec && !findExecutableInPath(*entry->tryExec)) return std::nullopt;
    // Exec is expanded with no files; the first word of the result is the program looked up on
    // PATH.
    auto command = entry->commandLine({}, path);
    if (!command) return std::nullopt;
    auto program = findExecutableInPath(command->front());
    if (!program) return std::nullopt;
    return DesktopApplication{id, path, std::move(*program), std::move(*entry)};
}

void DesktopApplications::scanFolder(const std::string& folder, const std::string& prefix, int depth,
                                     std::set<std::string>& seen) {
    // The watch is added before listing, so a file created while the folder is being read still
    // marks the cache dirty.
    watch(folder, WatchKind::Applications);
    auto names = FileManager::defaultManager().contentsOfDirectory(folder);
    if (!names) return;
    for (const auto& name : *names) {
        if (name.empty() || name[0] == '.') continue;
        std::string path = folder + "/" + name;
        if (name.ends_with(".desktop")) {
            // The count runs across all folders since `refresh` reset it. Past the limit, this
            // call returns and each further folder stops at its first desktop file.
            if (++filesSeen_ > kMaxFiles) return;
            // The prefix turns sub-folders into the ID: "app.desktop" in sub-folder "kde" becomes
            // "kde-app.desktop".
            std::string id = prefix + name;
            // The ID is claimed before loading, so a hidden or unlaunchable entry in an earlier
            // folder still hides the same ID in later folders.
            if (!seen.insert(id).second) continue;  // an earlier folder has this ID
            auto application = load(id, path);
            if (!application) continue;
            // An index is stored rather than a pointer, because `applications_` may reallocate as
            // it grows.
            byID_.emplace(id, applications_.size());
            applications_.push_back(std::move(*application));
        } else if (depth < kMaxDepth && FileManager::defaultManager().directoryExists(path)) {
            scanFolder(path, prefix + name + "-", depth + 1, seen);
        }
    }
}

namespace {

// The variables the folders are made from, as they are now: comparing them is all a lookup costs
// while they do not change.
std::string environmentKey() {
    std::string key;
    for (const char* name :
         {"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP"}) {
        const char* value = std::getenv(name);
        // A marker stands for an unset variable so that it differs from one set to an empty value.
        // The NUL after each value keeps the boundaries between values unambiguous.
        key += value ? value : "\x01";
        key += '\0';
    }
    return key;
}

}  // namespace

bool DesktopApplications::refresh() {
    std::string key = environmentKey();
    if (key != foldersKey_) dirty_ = true;
    // Events are read only while the cache still looks current; once it is dirty, it is rebuilt
    // anyway.
    if (!dirty_ && fd_ >= 0) readEvents();
    if (!dirty_) return false;

    auto folders = applicationFolders();
    auto lists = mimeappsFiles();
    // Closing the old descriptor drops all its watches at once. `watches_` is cleared too, because
    // watch numbers belong to that descriptor.
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    watches_.clear();
    applications_.clear();
    byID_.clear();
    mimeapps_.clear();
    filesSeen_ = 0;
    std::set<std::string> seen;
    for (const auto& folder : folders) {
        if (FileManager::defaultManager().directoryExists(folder))
            scanFolder(folder, "", 0, seen);
        else
            watchFolderOrAncestor(folder, WatchKind::Applications);
    }
    for (const auto& list : lists) {
        // The folder holding each list is watched rather than the file, so a list created later is
        // noticed too.
        watchFolderOrAncestor(deletingLastPathComponent(list), WatchKind::Config);
        if (auto file = DesktopKeyFile::read(list)) mimeapps_.push_back(std::move(*file));
    }
    foldersKey_ = key;
    dirty_ = fd_ < 0;  // without inotify, look again every time
    return true;
}

const DesktopApplication* DesktopApplications::byID(const std::string& id) const {
    auto it = byID_.find(id);
    return it == byID_.end() ? nullptr : &applications_[it->second];
}

const DesktopApplication* DesktopApplications::defaultApplication(const std::string& mimeType) {
    refresh();
    // Lists are keyed by the type as written; types compare without regard to case.
    auto listed = [&](const DesktopKeyFile& file, const std::string& group) {
        std::vector<std::string> ids;
        if (const auto* entries = file.group(group))
            for (const auto& [type, value] : *entries)
                if (equalsIgnoringASCIICase(type, mimeType))
                    for (auto& id : file.stringList(group, type)) ids.push_back(std::move(id));
        return ids;
    };
    // The first file, in precedence order, that names an installed application under Default
    // Applications decides.
    for (const auto& file : mimeapps_)
        for (const auto& id : listed(file, kDefaultGroup))
            if (const auto* app = byID(id)) return app;
    // Removals gather as the files are walked. A file's Added Associations are checked before its
    // own removals are recorded, so those removals affect only later files.
    std::set<std::string> removed;
    for (const auto& file : mimeapps_) {
        for (const auto& id : listed(file, kAddedGroup))
            if (!removed.count(id))
                if (const auto* app = byID(id)) return app;
        for (auto& id : listed(file, kRemovedGroup)) removed.insert(std::move(id));
    }
    // The last resort takes the first application in folder order whose MimeType matches, unless
    // some list removed it.
    for (const auto& app : applications_)
        if (!removed.count(app.id) && app.entry.handlesMimeType(mimeType)) return &app;
    return nullptr;
}

}  // namespace platform

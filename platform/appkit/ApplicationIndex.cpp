/*
 * Builds records of installed applications from bundle folders and desktop files, and keeps the
 * list current through one inotify descriptor. `applications` compares the current search folders
 * with those last scanned and drains pending inotify events to decide whether a rescan is needed.
 * It then rebuilds `apps_` from the bundles, followed by the desktop applications that have
 * reverse-DNS IDs. `scanBundles` opens a fresh descriptor and walks each folder through
 * `scanFolder`, which adds watches as it goes, so the watches follow the last scan.
 * `readApplication` and `applicationRecord` turn a bundle folder or desktop file into an
 * `AppRecord`.
 */
#include "platform/appkit/ApplicationIndex.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PathUtilities.h"
#include "platform/foundation/Unicode.h"
#include "platform/appkit/DesktopEntry.h"

namespace platform {

// A desktop application starts from its expanded Exec line; a bundle application passes the
// arguments through unchanged.
LaunchRequest AppRecord::launchRequest(std::vector<std::string> arguments) const {
    if (desktopEntry) {
        // The Exec line with the arguments (URLs) in its field codes; the program as found on $PATH.
        auto command = desktopEntry->commandLine(arguments, path);
        // An Exec line that cannot be expanded yields a request with an empty executable and no
        // arguments.
        if (!command) return {"", {}, bundleIdentifier, name, url()};
        // The first word of the command is the program, which the request takes from `executable`
        // instead, so only the arguments remain.
        command->erase(command->begin());
        LaunchRequest request{executable.value_or(""), std::move(*command), bundleIdentifier, name, url()};
        // Only an absolute working directory is kept; a relative one is dropped and the request
        // keeps its default.
        if (desktopEntry->workingDirectory && desktopEntry->workingDirectory->starts_with('/'))
            request.workingDirectory = desktopEntry->workingDirectory;
        return request;
    }
    return {executable.value_or(""), std::move(arguments), bundleIdentifier, name, url()};
}

bool AppRecord::claimsScheme(const std::string& lowercaseScheme) const {
    return std::find(schemes.begin(), schemes.end(), lowercaseScheme) != schemes.end();
}

AppRecord applicationRecord(const DesktopApplication& application) {
    AppRecord record;
    record.path = application.path;
    std::string_view idView = application.id;
    // Without a reverse-DNS ID, the bundle identifier falls back to the file ID minus ".desktop",
    // so "editor.desktop" gives "editor".
    if (idView.ends_with(".desktop")) idView.remove_suffix(std::string_view(".desktop").size());
    std::string id(idView);
    record.bundleIdentifier = reverseDNSApplicationID(application.id).value_or(id);
    // A desktop entry carries no version of the application ("Version" is the format's).
    record.version.push_back('0');
    record.folderName = id;
    record.name = application.entry.name.empty() ? id : application.entry.name;
    record.executable = application.program;
    constexpr std::string_view kSchemeHandler = "x-scheme-handler/";
    for (const auto& type : application.entry.mimeTypes) {
        std::string lower = asciiLowercase(type);
        // The size test keeps a bare "x-scheme-handler/" from adding an empty scheme;
        // "X-Scheme-Handler/HTTPS" is lowercased and yields "https".
        if (lower.size() > kSchemeHandler.size() && lower.starts_with(kSchemeHandler))
            record.schemes.emplace_back(std::string_view(lower).substr(kSchemeHandler.size()));
    }
    record.desktopEntry = application.entry;
    return record;
}

std::optional<AppRecord> readApplication(const std::string& path) {
    if (path.ends_with(".desktop")) {
        // The desktop file ID is the name after the last slash; with no slash, rfind gives npos
        // and npos + 1 wraps to 0, so the whole path is used.
        auto application = DesktopApplications::load(path.substr(path.rfind('/') + 1), path);
        if (!application) return std::nullopt;
        return applicationRecord(*application);
    }
    Bundle bundle(path);
    auto identifier = bundle.bundleIdentifier();
    // Bundles without an Info dictionary or with an empty identifier are left out.
    if (!bundle.hasInfo() || !identifier || identifier->empty()) return std::nullopt;
    AppRecord record;
    record.path = path;
    record.bundleIdentifier = *identifier;
    const auto& info = bundle.infoDictionary();
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = info.find(key);
        if (it != info.end() && it->second.string()) return *it->second.string();
        return std::nullopt;
    };
    record.version = text("CFBundleShortVersionString").value_or("0");
    record.folderName = path.substr(path.rfind('/') + 1);
    // "Editor.app" gives the folder name "Editor".
    if (record.folderName.ends_with(".app")) record.folderName.resize(record.folderName.size() - 4);
    // Falls back from display name to bundle name to folder name.
    record.name = text("CFBundleDisplayName").value_or(text("CFBundleName").value_or(record.folderName));
    record.executable = bundle.executablePath();
    // Each entry of CFBundleURLTypes may list schemes; non-string schemes are skipped, and all are
    // stored in lower case to match `claimsScheme`.
    if (auto it = info.find("CFBundleURLTypes"); it != info.end() && it->second.array())
        for (const auto& type : *it->second.array())
            if (const auto* schemes = type["CFBundleURLSchemes"].array())
                for (const auto& scheme : *schemes)
                    if (scheme.string()) record.schemes.push_back(asciiLowercase(*scheme.string()));
    return record;
}

ApplicationIndex::~ApplicationIndex() {
    if (fd_ >= 0) ::close(fd_);
}

// Trailing slashes are trimmed, except on "/" itself, and duplicates are dropped keeping the
// first, so "/opt/apps/" and "/opt/apps" count once.
std::vector<std::string> ApplicationIndex::searchFolders() {
    std::vector<std::string> folders = {"/Applications",
                                        FileManager::defaultManager().homeDirectory() + "/Applications"};
    if (const char* extra = std::getenv("XQ_APPLICATION_DIRS"))
        for (auto& folder : colonSeparatedList(extra)) folders.push_back(std::move(folder));
    std::vector<std::string> unique;
    for (auto& folder : folders) {
        while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
        if (std::find(unique.begin(), unique.end(), folder) == unique.end()) unique.push_back(folder);
    }
    return unique;
}

void ApplicationIndex::watch(const std::string& path) {
    ::inotify_add_watch(fd_, path.c_str(),
                        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                            IN_DELETE_SELF | IN_MOVE_SELF);
}

// The folder is watched before it is listed, so it stays watched even when listing fails.
void ApplicationIndex::scanFolder(const std::string& folder, int depth) {
    watch(folder);
    auto names = FileManager::defaultManager().contentsOfDirectory(folder);
    if (!names) return;
    for (const auto& name : *names) {
        // Hidden names and plain files are skipped; only folders can be bundles.
        if (name.empty() || name[0] == '.') continue;
        std::string path = folder + "/" + name;
        if (!FileManager::defaultManager().directoryExists(path)) continue;
        if (name.ends_with(".app")) {
            watch(path);
            // Watching Contents as well means an edited Info.plist also marks the index stale.
            if (FileManager::defaultManager().directoryExists(path + "/Contents")) watch(path + "/Contents");
            if (auto record = readApplication(path)) bundles_.push_back(std::move(*record));
        } else if (depth < 1) {
            scanFolder(path, depth + 1);  // folders such as /Applications/Utilities
        }
    }
}

const std::vector<AppRecord>& ApplicationIndex::applications() {
    auto folders = searchFolders();
    std::string key;
    // The folders joined by newlines form a key; a different key means the search folders changed,
    // which forces a rescan.
    for (const auto& folder : folders) key += folder + '\n';
    if (key != folderKey_) dirty_ = true;
    if (!dirty_ && fd_ >= 0) {
        alignas(inotify_event) char buffer[4096];
        while (::read(fd_, buffer, sizeof buffer) > 0) dirty_ = true;
    }
    bool desktopChanged = desktop_.refresh();
    if (!dirty_ && !desktopChanged) return apps_;
    // A desktop change alone reuses the scanned bundles and only rebuilds the merged list.
    if (dirty_) scanBundles(folders, key);
    apps_ = bundles_;
    for (const auto& application : desktop_.applications())
        if (reverseDNSApplicationID(application.id)) apps_.push_back(applicationRecord(application));
    return apps_;
}

std::optional<AppRecord> ApplicationIndex::desktopHandler(const std::string& lowercaseScheme) {
    // Asks the desktop directly, so the handler may be an application whose ID is not reverse-DNS.
    const auto* application = desktop_.defaultApplication("x-scheme-handler/" + lowercaseScheme);
    if (!application) return std::nullopt;
    return applicationRecord(*application);
}

void ApplicationIndex::scanBundles(const std::vector<std::string>& folders, const std::string& key) {
    // A fresh descriptor drops every old watch, so the new watches match this scan alone.
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    bundles_.clear();
    for (const auto& folder : folders) {
        if (FileManager::defaultManager().directoryExists(folder)) {
            scanFolder(folder, 0);
            continue;
        }
        // A search folder that does not exist yet: watch the nearest folder above it that does, so
        // its creation marks the index stale without a stat on every lookup.
        watch(nearestExistingFolder(folder));
    }
    folderKey_ = key;
    // When inotify_init1 fails, `fd_` stays negative, each `watch` call fails, and every lookup
    // rescans.
    dirty_ = fd_ < 0;  // without inotify, look again every time
}

}  // namespace platform

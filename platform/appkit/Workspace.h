#pragma once

// The workspace: installed applications (".app" bundle folders in /Applications, ~/Applications and
// the folders listed in XQ_APPLICATION_DIRS), running applications, launching them and opening URLs.
// A URL opens in the application whose Info.plist claims its scheme (CFBundleURLTypes), started with
// the URL as its argument; else in the desktop's application for "x-scheme-handler/<scheme>"
// (DesktopApplications), started by its Exec line; file and web URLs with no such application go to
// xdg-open when present. A desktop application whose desktop file ID is a reverse-DNS name is also
// an installed application with that bundle identifier, found by the lookups below.
//
// One concern per file: the installed-application index (ApplicationIndex.cpp), lookups and the
// session's view of the workspace (Workspace.cpp), launching (WorkspaceLaunching.cpp), URL routing
// (WorkspaceURLs.cpp), running applications read from /proc (RunningApplications.cpp), and version
// ordering (compareNumeric, StringCompare.h). Applications are started through `spawnChild` in a session of
// their own and collected by the ChildReaper when they end; the workspace then posts
// kWorkspaceDidTerminateApplicationNotification on the main thread.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/StringCompare.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/runtime/Object.h"

namespace platform {

inline const std::string kWorkspaceDidWakeNotification = "NSWorkspaceDidWakeNotification";
inline const std::string kWorkspaceWillSleepNotification = "NSWorkspaceWillSleepNotification";
inline const std::string kWorkspaceDidLaunchApplicationNotification = "NSWorkspaceDidLaunchApplicationNotification";
inline const std::string kWorkspaceDidTerminateApplicationNotification =
    "NSWorkspaceDidTerminateApplicationNotification";

class RunningApplication : public Object {
public:
    std::optional<std::string> bundleIdentifier;
    std::string localizedName;
    int processIdentifier = 0;
    std::optional<URL> bundleURL;
    // The program the process runs, when known.
    std::optional<URL> executableURL;
    bool isTerminated() const;

    // The running application with this process identifier (this program, one the workspace
    // started, or a process whose program lies inside an application bundle); null when none.
    static std::shared_ptr<RunningApplication> withProcessIdentifier(int pid);

private:
    friend class Workspace;
    // Set when the workspace has collected the process it started.
    std::atomic<bool> ended_{false};
};

struct OpenConfiguration {
    bool activates = true;
    std::vector<std::string> arguments;
};

// What the workspace starts: an executable with its arguments.
struct LaunchRequest {
    std::string executable;
    std::vector<std::string> arguments;
    std::optional<std::string> bundleIdentifier;
    std::string name;
    std::optional<URL> bundleURL;
    // The folder it starts in (a desktop entry's "Path"); absent: ours.
    std::optional<std::string> workingDirectory = std::nullopt;
};

class ApplicationIndex;

class Workspace : public Object {
public:
    static std::shared_ptr<Workspace> shared();

    // The workspace's own notification center (wake, sleep, launches).
    NotificationCenter& notificationCenter() { return notificationCenter_; }

    // Every installed copy of the application, in search-folder order.
    std::vector<URL> urlsForApplications(const std::string& bundleIdentifier);
    // The one copy the system prefers: the highest version, the first found among equals.
    std::optional<URL> urlForApplication(const std::string& bundleIdentifier);
    // The "CFBundleShortVersionString" of the installed application at `applicationURL` ("0" when it
    // has none), from the workspace's index; absent when no application is installed there.
    std::optional<std::string> versionOfApplication(const URL& applicationURL);
    // The application that opens the URL.
    std::optional<URL> urlForApplicationToOpen(const URL& url);

    bool openURL(const URL& url);
    void openApplication(
        const URL& applicationURL, const OpenConfiguration& configuration,
        std::function<void(std::shared_ptr<RunningApplication>, std::optional<std::string> error)> completion);
    // Starts an application by its name ("Torvane" or "Torvane.app"); false when none has that name or
    // it cannot be started.
    bool launchApplication(const std::string& name);
    bool launchApplication(const std::string& bundleIdentifier, const std::vector<std::string>& arguments);

    // Reveals the items in Finder: Finder becomes frontmost with exactly these items selected.
    void activateFileViewerSelecting(const std::vector<URL>& urls);

    std::vector<std::shared_ptr<RunningApplication>> runningApplications();
    std::shared_ptr<RunningApplication> runningApplication(int pid);
    std::shared_ptr<RunningApplication> frontmostApplication();

    // Replaces how applications are started (tests and benchmarks that must not start processes).
    // The handler answers the started process's identifier, or 0 on failure. Null restores spawning.
    using Launcher = std::function<int(const LaunchRequest&)>;
    void setLauncher(Launcher launcher);

    // The computer went to sleep / woke: posts the workspace notifications.
    void simulateSleep();
    void simulateWake();

    Workspace();
    ~Workspace() override;

private:
    std::shared_ptr<RunningApplication> launch(const LaunchRequest& request);
    // Starts the request's program; answers its process identifier, or 0.
    int spawnApplication(const LaunchRequest& request);

    NotificationCenter notificationCenter_;
    std::unique_ptr<ApplicationIndex> index_;
    std::mutex mutex_;
    Launcher launcher_;
    std::vector<std::shared_ptr<RunningApplication>> launched_;
};

}  // namespace platform

/*
 * Answers the workspace's lookups from its installed-application index, each under the workspace
 * mutex, and drives the shared desktop's file-viewer selection and frontmost application. Lookups
 * by bundle identifier scan every indexed application. Sleep and wake post on the workspace's own
 * notification center.
 */
#include "platform/appkit/Workspace.h"

#include "platform/appkit/ApplicationIndex.h"
#include "platform/appkit/Desktop.h"

namespace platform {

std::shared_ptr<Workspace> Workspace::shared() {
    // A function-local static, so one workspace is built on first call and shared after.
    static const std::shared_ptr<Workspace> workspace = std::make_shared<Workspace>();
    return workspace;
}

Workspace::Workspace() : index_(std::make_unique<ApplicationIndex>()) {}
Workspace::~Workspace() = default;

std::vector<URL> Workspace::urlsForApplications(const std::string& bundleIdentifier) {
    std::lock_guard lock(mutex_);
    std::vector<URL> urls;
    for (const auto& app : index_->applications())
        if (app.bundleIdentifier == bundleIdentifier) urls.push_back(app.url());
    return urls;
}

std::optional<URL> Workspace::urlForApplication(const std::string& bundleIdentifier) {
    std::lock_guard lock(mutex_);
    const AppRecord* best = nullptr;
    // Only a strictly newer version replaces `best`, so the first of equal versions is kept: for
    // versions 2.0, 2.1 and 2.1, the first 2.1 wins.
    for (const auto& app : index_->applications())
        if (app.bundleIdentifier == bundleIdentifier && (!best || isNewerVersion(app.version, best->version)))
            best = &app;
    if (!best) return std::nullopt;
    return best->url();
}

std::optional<std::string> Workspace::versionOfApplication(const URL& applicationURL) {
    std::lock_guard lock(mutex_);
    // The URL's path must equal a record's path string exactly.
    std::string path = applicationURL.path();
    for (const auto& app : index_->applications())
        if (app.path == path) return app.version;
    return std::nullopt;
}

void Workspace::activateFileViewerSelecting(const std::vector<URL>& urls) {
    std::vector<std::string> selection;
    for (const auto& url : urls) selection.push_back(url.absoluteString());
    auto& desktop = Desktop::shared();
    desktop.setFinderSelection(std::move(selection));
    // The selection is stored before the file viewer becomes frontmost.
    desktop.setFrontmostApplication(Desktop::kFinder);
}

std::shared_ptr<RunningApplication> Workspace::frontmostApplication() {
    std::string frontmost = Desktop::shared().frontmostApplication();
    for (const auto& app : runningApplications())
        if (app->bundleIdentifier == frontmost) return app;
    // No running application matched, so a fresh record is built and not stored; its process
    // identifier stays 0.
    auto app = std::make_shared<RunningApplication>();
    app->bundleIdentifier = frontmost;
    app->localizedName = frontmost == "com.apple.finder" ? "Finder" : frontmost;
    return app;
}

void Workspace::simulateSleep() { notificationCenter_.post(kWorkspaceWillSleepNotification, sharedFromThis<Object>()); }
void Workspace::simulateWake() { notificationCenter_.post(kWorkspaceDidWakeNotification, sharedFromThis<Object>()); }

}  // namespace platform

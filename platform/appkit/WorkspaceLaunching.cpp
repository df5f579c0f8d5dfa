// Starting applications: by bundle folder, by name and by bundle identifier.

#include "platform/appkit/ApplicationIndex.h"
#include "platform/appkit/Desktop.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/ChildReaper.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/Spawn.h"

namespace platform {

// Replaces the process starter under the lock. launch copies it under the same lock, so a launcher
// set while a launch is running takes effect on the next launch. An empty launcher makes launch
// fall back to spawnApplication.
void Workspace::setLauncher(Launcher launcher) {
    std::lock_guard lock(mutex_);
    launcher_ = std::move(launcher);
}

// Returns the child's pid, or 0 when spawnChild fails; launch treats any pid of 0 or below as a
// failed start. The child gets Process::childEnvironment(), not an environment taken from the
// request.
int Workspace::spawnApplication(const LaunchRequest& request) {
    SpawnOptions options;
    options.executable = request.executable;
    options.arguments = request.arguments;
    options.environment = Process::childEnvironment();
    options.workingDirectory = request.workingDirectory;
    // The application is a process of its own, not part of our process group, and reads nothing of
    // our input.
    options.newSession = true;
    options.input = ChildStream::Null;
    SpawnedChild child;
    if (spawnChild(options, child) != 0) return 0;
    return child.pid;
}

std::shared_ptr<RunningApplication> Workspace::launch(const LaunchRequest& request) {
    // The launcher is copied under the lock and called outside it, so the mutex is not held while
    // a process starts.
    Launcher launcher;
    {
        std::lock_guard lock(mutex_);
        launcher = launcher_;
    }
    int pid = launcher ? launcher(request) : spawnApplication(request);
    // On failure nothing is recorded and no notification is posted.
    if (pid <= 0) return nullptr;
    auto app = std::make_shared<RunningApplication>();
    app->bundleIdentifier = request.bundleIdentifier;
    app->localizedName = request.name;
    app->processIdentifier = pid;
    app->bundleURL = request.bundleURL;
    app->executableURL = URL::fileURLWithPath(request.executable);
    {
        std::lock_guard lock(mutex_);
        // Each launch first drops the entries already terminated. The list therefore holds the
        // live applications plus any that ended since the last launch.
        std::erase_if(launched_, [](const auto& a) { return a->isTerminated(); });
        launched_.push_back(app);
    }
    // Only children started by spawnApplication are handed to the reaper. A pid from a custom
    // launcher is never watched here, so its ended_ is never set and no terminate notification is
    // posted for it.
    if (!launcher) {
        // Collected when it ends, whoever turns the main loop; then it is terminated for everyone.
        std::weak_ptr<Object> weakSelf = weak_from_this();
        std::weak_ptr<RunningApplication> weakApp = app;
        ChildReaper::shared().adopt(pid, [weakSelf, weakApp](pid_t) {
            auto ended = weakApp.lock();
            if (!ended) return;
            ended->ended_.store(true);
            if (auto self = std::static_pointer_cast<Workspace>(weakSelf.lock()))
                self->notificationCenter_.post(kWorkspaceDidTerminateApplicationNotification, ended);
        });
    }
    notificationCenter_.post(kWorkspaceDidLaunchApplicationNotification, app);
    return app;
}

void Workspace::openApplication(
    const URL& applicationURL, const OpenConfiguration& configuration,
    std::function<void(std::shared_ptr<RunningApplication>, std::optional<std::string>)> completion) {
    // A folder that yields no record, or a record without an executable, gives the "cannot be
    // opened" error without any launch attempt.
    auto record = readApplication(applicationURL.path());
    std::shared_ptr<RunningApplication> app;
    std::optional<std::string> error;
    if (!record || !record->executable) {
        error = "The application cannot be opened.";
    } else {
        app = launch(record->launchRequest(configuration.arguments));
        if (!app)
            error = "The application could not be launched.";
        else if (configuration.activates)
            Desktop::shared().setFrontmostApplication(record->bundleIdentifier);
    }
    // The completion runs later on the main queue for success and failure alike; on failure app is
    // null and error is set.
    if (completion) dispatch::main().async([completion, app, error] { completion(app, error); });
}

bool Workspace::launchApplication(const std::string& name) {
    // "Files.app" becomes "Files". That name is compared with both the display name and the folder
    // name, and the first executable match in index order wins.
    std::string wanted = name.ends_with(".app") ? name.substr(0, name.size() - 4) : name;
    std::optional<AppRecord> found;
    {
        std::lock_guard lock(mutex_);
        for (const auto& app : index_->applications())
            if ((app.name == wanted || app.folderName == wanted) && app.executable) {
                found = app;
                break;
            }
    }
    // The record is copied under the lock and launched outside it, with no arguments.
    return found && launch(found->launchRequest({})) != nullptr;
}

// Returns false for an unknown identifier, a bundle with no executable, or a failed start.
bool Workspace::launchApplication(const std::string& bundleIdentifier, const std::vector<std::string>& arguments) {
    auto url = urlForApplication(bundleIdentifier);
    if (!url) return false;
    auto record = readApplication(url->path());
    return record && record->executable && launch(record->launchRequest(arguments)) != nullptr;
}

}  // namespace platform

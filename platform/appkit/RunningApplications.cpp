// Running applications: this program, the ones the workspace started, and processes whose program
// (or the script a shell runs) lies inside an application bundle, found by a scan of /proc.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <set>

#include "platform/appkit/ApplicationIndex.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/detail/DelimitedFile.h"

namespace platform {

namespace {

// Built anew on every call from the main bundle and the process info. readlink does not write a
// terminating NUL, so the returned length bounds the string; on failure executableURL stays unset.
std::shared_ptr<RunningApplication> currentApplication() {
    auto self = std::make_shared<RunningApplication>();
    auto main = Bundle::main();
    self->bundleIdentifier = main->bundleIdentifier();
    self->localizedName = ProcessInfo::processInfo().processName();
    self->processIdentifier = ProcessInfo::processInfo().processIdentifier();
    self->bundleURL = main->bundleURL();
    char target[PATH_MAX];
    if (ssize_t n = ::readlink("/proc/self/exe", target, sizeof target - 1); n > 0)
        self->executableURL = URL::fileURLWithPath(std::string(target, static_cast<std::size_t>(n)));
    return self;
}

// The process `pid` when its program lies inside an application bundle (directly, or as the script a
// shell runs); null otherwise.
std::shared_ptr<RunningApplication> bundledProcess(int pid) {
    // Candidates in order: the /proc exe link, then the command-line fields, so a shell running a
    // bundled script still matches through its argument.
    std::vector<std::string> candidates;
    char target[PATH_MAX];
    std::string base = "/proc/" + std::to_string(pid);
    if (ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof target - 1); n > 0)
        candidates.emplace_back(target, static_cast<std::size_t>(n));
    // The command line is split at NUL bytes by readDelimitedFields, with 2 passed as its limit.
    for (auto& arg : detail::readDelimitedFields(base + "/cmdline", '\0', 2)) candidates.push_back(std::move(arg));
    for (const auto& candidate : candidates) {
        auto marker = candidate.find(".app/Contents/MacOS/");
        if (marker == std::string::npos) continue;
        // Adding 4 keeps ".app" in the prefix: "/Apps/Foo.app/Contents/MacOS/foo" gives
        // "/Apps/Foo.app". When that reads no record, the next candidate is tried.
        auto record = readApplication(candidate.substr(0, marker + 4));
        if (!record) continue;
        auto app = std::make_shared<RunningApplication>();
        app->bundleIdentifier = record->bundleIdentifier;
        app->localizedName = record->name;
        app->processIdentifier = pid;
        app->bundleURL = URL::fileURLWithPath(record->path, true);
        app->executableURL = URL::fileURLWithPath(candidate);
        return app;
    }
    return nullptr;
}

}  // namespace

// kill with signal 0 only checks that the process can be signalled. A process owned by another
// user can fail that check and so also reads as terminated.
bool RunningApplication::isTerminated() const {
    return processIdentifier <= 0 || ended_.load() || ::kill(processIdentifier, 0) != 0;
}

std::shared_ptr<RunningApplication> RunningApplication::withProcessIdentifier(int pid) {
    return Workspace::shared()->runningApplication(pid);
}

// Order: this program first, then live launched apps, then bundled processes from /proc; `seen`
// keeps each pid once. If /proc cannot be opened, only the first two groups are returned.
std::vector<std::shared_ptr<RunningApplication>> Workspace::runningApplications() {
    std::vector<std::shared_ptr<RunningApplication>> result;
    std::set<int> seen;
    auto self = currentApplication();
    result.push_back(self);
    seen.insert(self->processIdentifier);
    {
        // The lock is held only while launched_ is read, not during the /proc scan.
        std::lock_guard lock(mutex_);
        for (const auto& app : launched_)
            if (!app->isTerminated() && seen.insert(app->processIdentifier).second) result.push_back(app);
    }
    DIR* proc = ::opendir("/proc");
    if (!proc) return result;
    while (dirent* entry = ::readdir(proc)) {
        // Only entries whose names start with a digit are taken as process directories.
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        int pid = std::atoi(entry->d_name);
        if (seen.count(pid)) continue;
        if (auto app = bundledProcess(pid)) {
            result.push_back(app);
            seen.insert(pid);
        }
    }
    ::closedir(proc);
    return result;
}

std::shared_ptr<RunningApplication> Workspace::runningApplication(int pid) {
    if (pid <= 0) return nullptr;
    // The current process gets a fresh object each time, never one from launched_.
    if (pid == ProcessInfo::processInfo().processIdentifier()) return currentApplication();
    {
        std::lock_guard lock(mutex_);
        for (const auto& app : launched_)
            if (app->processIdentifier == pid && !app->isTerminated()) return app;
    }
    // Otherwise only that pid's /proc entry is examined.
    return bundledProcess(pid);
}

}  // namespace platform

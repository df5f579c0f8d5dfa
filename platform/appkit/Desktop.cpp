#include "platform/appkit/Desktop.h"

#include <unistd.h>

#include <algorithm>
#include <optional>

#include "platform/appkit/DesktopDriver.h"
#include "platform/appkit/FileManagers.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProcessInfo.h"

namespace platform {

namespace {
// What a real desktop has in front, named as the workspace names applications: a file manager is
// Finder, this process its own bundle identifier, any other application its class name.
std::optional<std::string> frontmostOnDesktop() {
    auto& driver = desktopDriver();
    if (!driver.tellsFrontClient()) return std::nullopt;
    auto client = driver.frontClient();
    if (!client) return std::nullopt;
    if (FileManagers::contains(*client)) return std::string(Desktop::kFinder);
    if (client->pid == ::getpid()) {
        auto id = Bundle::main()->bundleIdentifier();
        return id ? *id : ProcessInfo::processInfo().processName();
    }
    return client->className.empty() ? client->instance : client->className;
}
}  // namespace

std::optional<Desktop::FrontProcess> Desktop::frontmostProcess() const {
    auto& driver = desktopDriver();
    if (!driver.tellsFrontClient()) return std::nullopt;
    auto client = driver.frontClient();
    if (!client) return FrontProcess{};
    return FrontProcess{std::max<pid_t>(client->pid, 0), FileManagers::contains(*client)};
}

Desktop& Desktop::shared() {
    static Desktop desktop;
    return desktop;
}

void Desktop::reset() {
    std::lock_guard lock(mutex_);
    frontmost_ = kFinder;
    selection_.clear();
}

std::string Desktop::frontmostApplication() const {
    // A real desktop knows; other threads get what the main thread saw last.
    auto told = frontmostOnDesktop();
    std::lock_guard lock(mutex_);
    if (told) frontmost_ = std::move(*told);
    return frontmost_;
}

void Desktop::setFrontmostApplication(const std::string& bundleIdentifier) {
    std::lock_guard lock(mutex_);
    frontmost_ = bundleIdentifier;
}

std::vector<std::string> Desktop::finderSelection() const {
    std::lock_guard lock(mutex_);
    return selection_;
}

void Desktop::setFinderSelection(std::vector<std::string> urlTexts) {
    std::lock_guard lock(mutex_);
    selection_ = std::move(urlTexts);
}

}  // namespace platform

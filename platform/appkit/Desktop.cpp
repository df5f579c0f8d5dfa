#include "platform/appkit/Desktop.h"

#include <unistd.h>

#include <algorithm>
#include <optional>

#include "platform/appkit/DesktopBackend.h"
#include "platform/appkit/XActiveWindow.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

namespace {
// The X11 desktop's window tracker, which only the main thread may ask.
XActiveWindow* activeWindowTracker() { return RunLoop::main().isCurrent() ? XActiveWindow::shared() : nullptr; }

// What the X11 desktop has in front, named as the workspace names applications: the file manager is
// Finder, this process its own bundle identifier, any other application its WM_CLASS class.
std::optional<std::string> frontmostOnX11() {
    XActiveWindow* active = activeWindowTracker();
    if (!active) return std::nullopt;
    const auto& client = active->active();
    if (active->isFileManager(client)) return std::string(Desktop::kFinder);
    if (client.pid == ::getpid()) {
        auto id = Bundle::main()->bundleIdentifier();
        return id ? *id : ProcessInfo::processInfo().processName();
    }
    return client.className.empty() ? client.instance : client.className;
}
}  // namespace

std::optional<Desktop::FrontProcess> Desktop::frontmostProcess() const {
    if (!onX11Desktop()) return std::nullopt;
    XActiveWindow* active = activeWindowTracker();
    if (!active) return FrontProcess{};
    const auto& client = active->active();
    return FrontProcess{std::max<pid_t>(client.pid, 0), active->isFileManager(client)};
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
    // On the X11 desktop the window manager knows; other threads get what the main thread saw last.
    auto onX11 = frontmostOnX11();
    std::lock_guard lock(mutex_);
    if (onX11) frontmost_ = std::move(*onX11);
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

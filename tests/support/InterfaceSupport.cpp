/*
 * Resets the toolkit's interface state around a test and replaces the shared workspace's launcher
 * with one that only records requests. InterfaceScope runs the same reset on entry and on exit.
 */
#include "support/InterfaceSupport.h"

#include "platform/appkit/Appearance.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/UserResponses.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/RunLoop.h"

namespace xqtest {

LaunchRecorder::LaunchRecorder() {
    // The launcher lambda captures this, so it must be cleared before the recorder is destroyed.
    platform::Workspace::shared()->setLauncher([this](const platform::LaunchRequest& request) {
        launches_.push_back(request);
        return 999999;
    });
}

LaunchRecorder::~LaunchRecorder() { platform::Workspace::shared()->setLauncher(nullptr); }

std::vector<std::string> LaunchRecorder::openedURLs() const {
    std::vector<std::string> urls;
    // Joins every launch's arguments in launch order, so two launches with one URL each give two
    // entries.
    for (const auto& launch : launches_) urls.insert(urls.end(), launch.arguments.begin(), launch.arguments.end());
    return urls;
}

namespace {
void resetInterface() {
    platform::Window::closeAll();
    platform::Screen::resetScreens();
    platform::Appearance::setApplication(nullptr);
    platform::Appearance::setDesktopPreference(std::nullopt);
    platform::UserResponses::shared().reset();
    // Pending run-loop work runs between two resets of the responses, so none left by that work
    // outlives the scope.
    platform::RunLoop::main().runPending();
    platform::UserResponses::shared().reset();
}
}  // namespace

InterfaceScope::InterfaceScope() { resetInterface(); }
InterfaceScope::~InterfaceScope() { resetInterface(); }

}  // namespace xqtest

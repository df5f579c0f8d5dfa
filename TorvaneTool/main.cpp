#include <memory>

#include "TorvaneTool/AppDelegate.h"
#include "platform/system/DesktopAppearance.h"
#include "platform/system/SessionService.h"

int main(int argc, char** argv) {
    // The simulated session is driven from outside (xq-session) the way a user drives a desktop.
    platform::SessionService::start();
    // The desktop's own light/dark preference, when it states one, is the system appearance.
    platform::DesktopAppearance::start();
    auto delegate = std::make_shared<AppDelegate>();
    return platform::ApplicationMain(argc, argv, delegate);
}

/*
 * Picks the fixture for a backend and gives every fixture one wait loop, in which the fixture's
 * pump handles arrived events before each check of the condition.
 */
#include "desktop/TestDesktop.h"

#include "platform/foundation/RunLoop.h"

namespace xqtest {

std::unique_ptr<TestDesktop> makeSimulatedTestDesktop();
std::unique_ptr<TestDesktop> makeX11TestDesktop();

std::unique_ptr<TestDesktop> TestDesktop::make(platform::DesktopBackend backend) {
    switch (backend) {
        case platform::DesktopBackend::X11: return makeX11TestDesktop();
        case platform::DesktopBackend::Simulated: break;
    }
    // Reached for the Simulated backend, which breaks out of the switch.
    return makeSimulatedTestDesktop();
}

bool TestDesktop::waitUntil(const std::function<bool()>& condition, double seconds) {
    return platform::RunLoop::main().runUntil(
        [&] {
            pump();
            return condition();
        },
        seconds);
}

}  // namespace xqtest

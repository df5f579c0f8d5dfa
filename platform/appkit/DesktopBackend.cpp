#include "platform/appkit/DesktopBackend.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/appkit/XDisplay.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace platform {

namespace {

std::optional<DesktopBackend>& chosen() {
    static std::optional<DesktopBackend> backend;
    return backend;
}

DesktopBackend choose() {
    const char* requested = std::getenv("XQ_DESKTOP");
    const char* display = std::getenv("DISPLAY");
    std::string_view wish = requested ? requested : "";
    if (wish == "simulated") {
        NSLog("Desktop: the simulated session (XQ_DESKTOP=simulated)");
        return DesktopBackend::Simulated;
    }
    bool explicitX11 = wish == "x11";
    if (!wish.empty() && !explicitX11)
        NSLog("XQ_DESKTOP=\"" + std::string(wish) + "\" names no desktop (x11 or simulated); choosing by DISPLAY");
    if (display && *display) {
        // Opening the connection now is the check that the server answers; it stays the process's.
        if (XDisplay::serverAnswers(display)) {
            NSLog(std::string("Desktop: the X server at ") + display +
                  (explicitX11 ? " (XQ_DESKTOP=x11)" : " (DISPLAY is set and the server answers)"));
            return DesktopBackend::X11;
        }
        NSLog(std::string("Desktop: the X server at ") + display + " does not answer; using the simulated session");
        return DesktopBackend::Simulated;
    }
    if (explicitX11)
        NSLog("Desktop: XQ_DESKTOP=x11 but DISPLAY is not set; using the simulated session");
    else
        NSLog("Desktop: the simulated session (DISPLAY is not set)");
    return DesktopBackend::Simulated;
}

}  // namespace

DesktopBackend desktopBackend() {
    auto& backend = chosen();
    if (!backend) {
        backend = choose();
        // What the user is told to do differs on a real desktop ("switch on assistive technologies").
        Bundle::setDesktopVariant(*backend == DesktopBackend::X11 ? "x11" : "");
    }
    return *backend;
}

std::string desktopBackendName(DesktopBackend backend) { return backend == DesktopBackend::X11 ? "x11" : "simulated"; }

void selectDesktopBackendForTesting(DesktopBackend backend) {
    XDisplay::closeForTesting();
    chosen() = backend;
    Bundle::setDesktopVariant(backend == DesktopBackend::X11 ? "x11" : "");
}

}  // namespace platform

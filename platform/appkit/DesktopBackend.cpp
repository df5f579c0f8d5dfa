#include "platform/appkit/DesktopBackend.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/appkit/SimulatedDesktopDriver.h"
#include "platform/appkit/X11DesktopDriver.h"
#include "platform/appkit/XDisplay.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/runtime/Immortal.h"

namespace platform {

namespace {

// Asked on hot paths from any thread (is this process trusted, where do hot keys go): read without a
// lock once chosen; the first choice is made under one.
constexpr int kUnchosen = -1;
std::atomic<int> chosen{kUnchosen};
std::mutex choosing;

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
    int backend = chosen.load(std::memory_order_acquire);
    if (backend != kUnchosen) [[likely]]
        return static_cast<DesktopBackend>(backend);
    std::lock_guard lock(choosing);
    backend = chosen.load(std::memory_order_acquire);
    if (backend == kUnchosen) {
        DesktopBackend made = choose();
        // What the user is told to do differs on a real desktop ("switch on assistive technologies").
        Bundle::setDesktopVariant(made == DesktopBackend::X11 ? "x11" : "");
        backend = static_cast<int>(made);
        chosen.store(backend, std::memory_order_release);
    }
    return static_cast<DesktopBackend>(backend);
}

DesktopDriver& desktopDriver() {
    // The drivers keep no state of their own (each reaches the pieces of its current connection), so
    // one of each serves the process, and choosing is picking one.
    static Immortal<SimulatedDesktopDriver> simulated;
    static Immortal<X11DesktopDriver> x11;
    switch (desktopBackend()) {
        case DesktopBackend::X11: return x11.get();
        case DesktopBackend::Simulated: break;
    }
    return simulated.get();
}

std::string desktopBackendName(DesktopBackend backend) { return backend == DesktopBackend::X11 ? "x11" : "simulated"; }

void selectDesktopBackendForTesting(DesktopBackend backend) {
    XDisplay::closeForTesting();
    std::lock_guard lock(choosing);
    chosen.store(static_cast<int>(backend), std::memory_order_release);
    Bundle::setDesktopVariant(backend == DesktopBackend::X11 ? "x11" : "");
}

}  // namespace platform

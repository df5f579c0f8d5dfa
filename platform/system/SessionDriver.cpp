#include "platform/system/SessionDriver.h"

#include "platform/runtime/Immortal.h"
#include "platform/system/SimulatedSessionDriver.h"
#include "platform/system/X11SessionDriver.h"

namespace platform {

SessionDriver& sessionDriver() {
    // As the toolkit's half: no state of their own, one of each, the process's desktop picks.
    static Immortal<SimulatedSessionDriver> simulated;
    static Immortal<X11SessionDriver> x11;
    switch (desktopBackend()) {
        case DesktopBackend::X11: return x11.get();
        case DesktopBackend::Simulated: break;
    }
    return simulated.get();
}

}  // namespace platform

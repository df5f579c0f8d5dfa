#pragma once

// Which desktop this process runs on. The session's pieces (windows on a screen, key and pointer
// input, hot keys, the keyboard layout) have two backends: the simulated session, driven through the
// platform's own API and `xq-session`, and a real X11 desktop, the X server at DISPLAY. The choice is
// made once per process, the first time anything asks:
//
//   XQ_DESKTOP=x11        the X server at DISPLAY (a server that cannot be reached falls back to the
//                         simulated session, with one log line)
//   XQ_DESKTOP=simulated  the simulated session
//   unset                 x11 when DISPLAY is set and its server answers, else simulated
//
// One log line says which backend runs and why. Code never branches on the answer: each desktop has
// its driver (platform/appkit/DesktopDriver.h, platform/system/SessionDriver.h), picked here once.

#include <string>

namespace platform {

enum class DesktopBackend { Simulated, X11 };

// The backend of this process (chosen on first call).
DesktopBackend desktopBackend();
std::string desktopBackendName(DesktopBackend backend);

// Tests choose the backend of the tests that follow (the X11 one needs DISPLAY to name a running
// server). The pieces that keep state per backend start afresh on their next use.
void selectDesktopBackendForTesting(DesktopBackend backend);

}  // namespace platform

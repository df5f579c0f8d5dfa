#pragma once

// The private X server (Xvfb with openbox, as in the desktop tests) that the X11 benchmarks run on,
// started once per program and chosen as the process's desktop.

#include <memory>

#include "platform/appkit/XDisplay.h"
#include "support/XServer.h"

struct X11Desktop {
    xqtest::XServer server;
    std::unique_ptr<xqtest::XDesktopScope> scope;
    X11Desktop() {
        if (server.running()) scope = std::make_unique<xqtest::XDesktopScope>(server);
    }
};

// The desktop, or null when no server could start or the process could not connect to it.
inline X11Desktop* x11Desktop() {
    static X11Desktop desktop;
    return desktop.scope && platform::XDisplay::shared() ? &desktop : nullptr;
}

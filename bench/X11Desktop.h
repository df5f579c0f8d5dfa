#pragma once

// The private X server (Xvfb with openbox, as in the desktop tests) that the X11 benchmarks run on,
// started once per program and chosen as the process's desktop.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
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

// A bare XCB client's own connection to the private server, for a baseline; null, with the benchmark
// marked skipped, when there is no server or no connection to it.
inline xcb_connection_t* bareConnection(X11Desktop* desktop, benchmark::State& state) {
    if (!desktop) {
        state.SkipWithError("no private X server (Xvfb and openbox) could be started");
        return nullptr;
    }
    xcb_connection_t* connection = xcb_connect(desktop->server.display().c_str(), nullptr);
    if (!xcb_connection_has_error(connection)) return connection;
    xcb_disconnect(connection);
    state.SkipWithError("no connection to the private X server");
    return nullptr;
}

// Reads the connection's events until `wanted` takes one, waiting at most `tenths` times a tenth of a
// second for one to come; false when none was taken.
template <typename Wanted>
bool awaitEvent(xcb_connection_t* connection, int tenths, Wanted&& wanted) {
    pollfd watch{xcb_get_file_descriptor(connection), POLLIN, 0};
    for (int waits = 0; waits < tenths;) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (!event) {
            if (xcb_connection_has_error(connection)) return false;
            ++waits;
            poll(&watch, 1, 100);
            continue;
        }
        bool found = wanted(event);
        std::free(event);
        if (found) return true;
    }
    return false;
}

#pragma once

// Private to the platform layer: which application is in front on the X11 desktop. The window manager
// names the active window in the root's _NET_ACTIVE_WINDOW, watched through property notices; the
// window's _NET_WM_PID names its process (the X-Resource extension's client-id query answers for a
// window that carries none) and WM_CLASS its application. A dialog of an application (a rename
// dialog of the file manager) is the same process, so the same application.
//
// Main thread only. Made on first use when the X11 backend runs; null otherwise.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/XDisplay.h"

namespace platform {

class XActiveWindow {
public:
    static XActiveWindow* shared();

    // The active window's client, as last read.
    struct Client {
        xcb_window_t window = XCB_NONE;
        pid_t pid = 0;          // 0 when neither the window nor the server tells
        std::string instance;   // WM_CLASS, first part
        std::string className;  // WM_CLASS, second part
        bool operator==(const Client&) const = default;
    };
    const Client& active() const { return active_; }
    // Called after the active window changed, for as long as the caller keeps the answer.
    using ChangeHandler = Subscription;
    [[nodiscard]] Subscription addChangeHandler(std::function<void()> handler) {
        return handlers_.add(std::move(handler));
    }

    // Reads the active window again now (the notices arrive with the next pass of the run loop).
    void refresh();

    explicit XActiveWindow(XDisplay& display);
    XActiveWindow(const XActiveWindow&) = delete;
    XActiveWindow& operator=(const XActiveWindow&) = delete;

private:
    void handle(const xcb_generic_event_t* event);
    Client read(xcb_window_t window);
    pid_t pidFromServer(xcb_window_t window);

    XDisplay& display_;
    xcb_atom_t activeAtom_ = XCB_NONE;
    Client active_;
    XDisplay::Registration events_;
    Subscribers<> handlers_;
};

}  // namespace platform

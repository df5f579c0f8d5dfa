#pragma once

// Private to the platform layer: the key held for the session's taps on the X11 desktop. An X client
// sees another client's key presses only by grabbing them, and while a grab decides, the server holds
// the whole keyboard; so a tap here does not see every press. It sees the held key (bare, Num Lock
// ignored) pressed while the hold's application is in front (platform/system/SessionDriver.h). Every
// other key, and the held key in any other application, reaches its application without passing
// through this process at all.
//
// The grab is passive and synchronous, on the window that has the input focus (a grab on an ancestor
// of it, the root included, makes the server tell the focused window it lost the focus, and the
// toolkit then reports no focused element). It follows the active window and the focus, and is
// released while the hold's application is not in front or nothing is held. A press goes through the
// taps (`Session::pressHeldKey`); a tap that swallows it ends it there, otherwise the server replays
// it to the application as the real, unsynthesised event. A press nobody answers is replayed when
// it is dropped, so the keyboard is never left frozen.
//
// Main thread only; null off the X11 desktop.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/XActiveWindow.h"
#include "platform/appkit/XDisplay.h"
#include "platform/appkit/XKeyboard.h"
#include "platform/system/SessionDriver.h"

namespace platform {

class XSessionTap {
public:
    static XSessionTap* shared();

    // Holds `hold`'s key from now on, or nothing: grabs or releases.
    void hold(std::optional<KeyHold> hold);
    // The window the press is grabbed on; XCB_NONE when nothing is grabbed.
    xcb_window_t grabWindow() const { return grabbed_; }

    explicit XSessionTap(XDisplay& display);
    ~XSessionTap();
    XSessionTap(const XSessionTap&) = delete;
    XSessionTap& operator=(const XSessionTap&) = delete;

private:
    void update();
    // The window to grab on now: the focus window when it lies in the active window, else the active
    // window; XCB_NONE when the hold's application is not in front.
    xcb_window_t target();
    xcb_window_t focusWithin(xcb_window_t activeWindow);
    void grab(xcb_window_t window);
    void release();
    void watchFocus(xcb_window_t window);
    void handle(const xcb_generic_event_t* event);
    void pressed(const xcb_key_press_event_t& key);

    XDisplay& display_;
    std::optional<KeyHold> hold_;
    xcb_window_t grabbed_ = XCB_NONE;
    std::uint8_t keycode_ = 0;
    std::vector<std::uint16_t> masks_;
    xcb_window_t watched_ = XCB_NONE;  // the active window whose focus changes we hear
    XDisplay::Registration events_;
    XActiveWindow::ChangeHandler activeChanged_;
    XKeyboard::KeymapHandler keymapChanged_;
};

}  // namespace platform

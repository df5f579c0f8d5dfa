#pragma once

// Private to the platform layer: session event taps on the X11 desktop. An X client sees another
// client's key presses only by grabbing them, and while a grab decides, the server holds the whole
// keyboard; so a tap here does not see every press. It sees a bare Space (Num Lock ignored) pressed in
// the file manager while the file manager is in front (platform/appkit/XActiveWindow.h): the one press
// a tap of this system decides on. Every other key, and Space in any other application, reaches its
// application without passing through this process at all.
//
// The grab is passive and synchronous, on the window that has the input focus (a grab on an ancestor
// of it, the root included, makes the server tell the focused window it lost the focus, and the
// toolkit then reports no focused element). It follows the active window and the focus, and is
// released while no file manager is in front or no tap wants key presses. A press goes through the
// taps as on the simulated session; a tap that swallows it ends it there, otherwise the server replays
// it to the application as the real, unsynthesised event. A press nobody answers is replayed when
// it is dropped, so the keyboard is never left frozen.
//
// Main thread only; null off the X11 desktop.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/appkit/XActiveWindow.h"
#include "platform/appkit/XDisplay.h"
#include "platform/appkit/XKeyboard.h"

namespace platform {

class XSessionTap {
public:
    static XSessionTap* shared();

    // Logged when a grabbed press went on to the application because no tap answered it in time.
    static constexpr const char* kPressHandedBack =
        "A Space press was not answered within 0.25 s and went on to the application";

    // The taps changed (made, enabled, disabled, ended): grab or release.
    void update();
    // The window the press is grabbed on; XCB_NONE when nothing is grabbed.
    xcb_window_t grabWindow() const { return grabbed_; }

    explicit XSessionTap(XDisplay& display);
    ~XSessionTap();
    XSessionTap(const XSessionTap&) = delete;
    XSessionTap& operator=(const XSessionTap&) = delete;

private:
    bool wanted() const;
    // The window to grab on now: the focus window when it lies in the active window, else the active
    // window; XCB_NONE when no file manager is in front.
    xcb_window_t target();
    xcb_window_t focusWithin(xcb_window_t activeWindow);
    void grab(xcb_window_t window);
    void release();
    void watchFocus(xcb_window_t window);
    void handle(const xcb_generic_event_t* event);
    void pressed(const xcb_key_press_event_t& key);

    XDisplay& display_;
    xcb_window_t grabbed_ = XCB_NONE;
    std::uint8_t keycode_ = 0;
    std::vector<std::uint16_t> masks_;
    xcb_window_t watched_ = XCB_NONE;  // the active window whose focus changes we hear
    XDisplay::Registration events_;
    XActiveWindow::ChangeHandler activeChanged_;
    XKeyboard::KeymapHandler keymapChanged_;
};

}  // namespace platform

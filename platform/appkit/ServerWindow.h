#pragma once

// The desktop's own window that shows a toolkit window while it is on screen on a real desktop. The
// toolkit window owns it and calls it at a few points (shown, hidden, frame changed, needs drawing);
// the driver that made it speaks to the display server and tells the toolkit window what the server
// and the window manager did. On the simulated session there is none: windows are only drawn into
// images.

#include <cstdint>

#include "platform/appkit/Image.h"

namespace platform {

class ServerWindow {
public:
    virtual ~ServerWindow() = default;

    // The display server's name for the window (the X window on X11).
    virtual std::uint64_t id() const = 0;

    // Puts the window on screen in front of the others, or below them.
    virtual void show() = 0;
    virtual void showBehind() = 0;
    virtual void hide() = 0;
    // The toolkit window's frame changed in code: the server's window follows.
    virtual void frameChanged() = 0;
    // Draws at the end of this run-loop pass.
    virtual void setNeedsDisplay() = 0;

    // What the screen shows where the window is; null when it cannot be read.
    virtual ImagePtr capture() = 0;
    // Shown, drawn, nothing left to draw, and every move or resize asked for confirmed by the server.
    virtual bool isSettled() const = 0;
    // How often the window was drawn on the server.
    virtual std::uint64_t paintCount() const = 0;
};

}  // namespace platform

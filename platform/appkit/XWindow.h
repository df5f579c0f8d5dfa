#pragma once

// Private to the platform layer: the X window that shows a platform window on the X11 desktop. The
// platform window owns it and calls it at a few points (shown, hidden, frame changed, needs drawing);
// it speaks to the server and tells the window what the server and the window manager did:
//
//  - the X window's inside is the window's content rectangle (the window manager draws the title
//    bar), placed with static gravity so the inside lands where the toolkit's frame says, with the
//    toolkit's bottom-left screen coordinates turned into X's top-left ones by the screen's height;
//  - properties: the title (`_NET_WM_NAME` and `WM_NAME`), `WM_CLASS`, `_NET_WM_PID` with
//    `WM_CLIENT_MACHINE`, `WM_NORMAL_HINTS` (position, size, minimum size), `WM_PROTOCOLS` with
//    `WM_DELETE_WINDOW`, the window type, the above state of floating windows, no decorations for
//    borderless and HUD windows, and `WM_TRANSIENT_FOR` for a modal panel;
//  - the server's answers: a close request runs the window's close path as its close button does, a
//    move or resize by the window manager becomes the window's frame, another client destroying the
//    X window closes the platform window, and input goes to the toolkit's event path;
//  - drawing: the renderer draws the content into an image at the screen's scale, then one copy puts
//    it in the window (no flicker), on exposure and whenever the window needs display, at most once
//    per run-loop pass. Without a compositor the server cannot blend a window with what is behind it,
//    so a window that is not opaque is shaped to its drawn pixels (the see-through parts of a HUD,
//    an invisible backdrop, let the desktop and clicks through); one that draws nothing at all is
//    put on the server only once it draws something.

#include <xcb/xcb.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/Image.h"
#include "platform/appkit/ServerWindow.h"
#include "platform/appkit/XDisplay.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

class Window;

class XWindow final : public ServerWindow {
public:
    // The X window of `window` on the process's display (not yet mapped); null without a display.
    static std::unique_ptr<XWindow> make(Window& window);
    ~XWindow() override;
    XWindow(const XWindow&) = delete;
    XWindow& operator=(const XWindow&) = delete;

    std::uint64_t id() const override { return id_; }

    // Writes the properties, maps the window and raises it.
    void show() override;
    // Maps the window below the others.
    void showBehind() override;
    void hide() override;
    // The window's frame changed in code: moves and resizes the X window to match.
    void frameChanged() override;
    // Draws at the end of this run-loop pass.
    void setNeedsDisplay() override;
    // Draws now, when the server shows the window.
    void paint();

    // What the screen shows where the window is (its child windows over it included); null when it
    // cannot be read (not on screen, a visual other than 24-bit true colour).
    ImagePtr capture() override;

    // Whether the server has shown the window since it was last mapped, and how often it was drawn.
    bool isExposed() const { return exposed_; }
    // Shown, drawn, nothing left to draw, and every move or resize asked for confirmed by the server.
    // A see-through window that draws nothing yet is not on the server, and counts as settled.
    bool isSettled() const override {
        return (waitingToShow_ || (exposed_ && paints_ > 0)) && !paintScheduled_ && requested_.empty();
    }
    std::uint64_t paintCount() const override { return paints_; }

    XWindow(Window& window, XDisplay& display, xcb_window_t id);

private:
    struct Geometry {
        int x = 0, y = 0, width = 1, height = 1;
        bool operator==(const Geometry&) const = default;
    };
    Geometry wantedGeometry() const;
    void handle(const xcb_generic_event_t* event);
    void configured(const xcb_configure_notify_event_t& event);
    void writeProperties();
    void writeTitle();
    void writeHints(const Geometry& geometry);
    void map(bool raise);
    void shapeTo(const Image& image);
    ImagePtr render();

    Window& window_;
    XDisplay& display_;
    xcb_window_t id_ = XCB_NONE;
    XDisplay::Registration handler_;
    XDisplay::Registration loss_;
    cairo_surface_t* surface_ = nullptr;
    Geometry geometry_;               // as last asked of, or told by, the server
    std::deque<Geometry> requested_;  // asked for, not yet confirmed
    unsigned int lastRequest_ = 0;    // the sequence number of the latest of them
    std::vector<xcb_rectangle_t> shape_;
    bool shaped_ = false;
    std::string title_;
    bool titleWritten_ = false;
    bool mapped_ = false;
    bool waitingToShow_ = false;  // ordered in, but nothing of it would show
    bool raiseWhenShown_ = true;
    bool exposed_ = false;
    bool destroyed_ = false;
    bool applying_ = false;  // the server's geometry is being given to the window
    bool paintScheduled_ = false;
    bool painting_ = false;
    std::uint64_t paints_ = 0;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);  // blocks scheduled for a gone window do nothing
};

}  // namespace platform

#pragma once

// A private X server for tests of the X11 desktop: Xvfb on a free display number (found by the
// server itself through -displayfd), kept across resets (-noreset), with openbox as window manager so
// windows are decorated, stacked and focused as on a desktop. Input comes from XTest through a
// connection of the fixture's own, as a keyboard and a mouse would make it.
//
// `XServer::shared()` is the test program's server, started on first use and stopped at exit; a test
// that kills its server makes one of its own. `XDesktopScope` points the process at a server for a
// scope: DISPLAY, the X11 backend, then the simulated session again when it ends.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/Image.h"
#include "platform/runtime/OptionSet.h"
#include "support/TestSupport.h"

namespace xqtest {

class XServer {
public:
    // A new server with a window manager; check `running()`.
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    static XServer& shared();

    bool running() const { return server_ > 0 && connection_ != nullptr; }
    // What the server, its window manager and the layout switching need that is not installed
    // (empty when all is), naming the packages.
    static std::string missing();
    // ":N"
    const std::string& display() const { return display_; }
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const;

    // ---- input, through XTest -----------------------------------------------------------------------
    // Presses and releases the key with this X key code (evdev + 8), with the modifier keys named
    // by X key codes held around it.
    void tapKeycode(std::uint8_t keycode, const std::vector<std::uint8_t>& held = {});
    void keyDown(std::uint8_t keycode);
    void keyUp(std::uint8_t keycode);
    // Moves the pointer to (x, y) in root coordinates and clicks `button` (1 left, 4/5 wheel).
    void click(int x, int y, int button = 1);
    void movePointer(int x, int y);
    // Waits until the server has handled every request of the fixture's connection.
    void sync();

    // ---- looking -----------------------------------------------------------------------------------
    // The pixels of `width` x `height` at (x, y) of the root window, as the screen shows them.
    platform::ImagePtr capture(int x, int y, int width, int height);
    // The server's top-level window titled `title` (as the window manager's client list names it).
    std::optional<xcb_window_t> windowTitled(const std::string& title);
    // The window manager's top-level windows with their titles, oldest first.
    std::vector<std::pair<xcb_window_t, std::string>> windowTitles();
    // The root-relative rectangle of a window's inside.
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::optional<Rect> geometry(xcb_window_t window);
    // The window that has the input focus.
    xcb_window_t focus();
    // The window the window manager names active (_NET_ACTIVE_WINDOW); none when it names none.
    xcb_window_t activeWindow();
    // The active window holds the input focus, itself or through a window inside it: the window
    // manager has finished moving the focus.
    bool focusSettled();
    // Sets `layout` on the server the way setxkbmap does; false when it failed.
    bool setLayout(const std::string& layout);

    // Kills the server (SIGKILL), as a crash would.
    void kill();
    pid_t serverPid() const { return server_; }

private:
    void stop();
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    std::string display_;
    xcb_connection_t* connection_ = nullptr;
};

// DISPLAY names `server` and the process runs the X11 backend for the scope; the simulated session
// again afterwards. Windows left open are closed at both ends.
class XDesktopScope {
public:
    explicit XDesktopScope(XServer& server = XServer::shared());
    ~XDesktopScope();
    XDesktopScope(const XDesktopScope&) = delete;
    XDesktopScope& operator=(const XDesktopScope&) = delete;

private:
    ScopedEnv display_;
    ScopedEnv desktop_;
};

}  // namespace xqtest

namespace xqtest {

// Another application's top-level window on a server, on a connection of its own: it has the WM_CLASS
// given, another process's pid (the test's parent's) and records the key presses the server delivers
// to it. The window manager makes it active when it is mapped.
class OtherApplication {
public:
    OtherApplication(const std::string& display, const std::string& wmClass);
    ~OtherApplication();
    OtherApplication(const OtherApplication&) = delete;
    OtherApplication& operator=(const OtherApplication&) = delete;

    xcb_window_t window() const { return window_; }
    // The X key codes of the presses delivered since the last call; whether any was synthesised.
    std::vector<std::uint8_t> presses(bool* synthesised = nullptr);
    // Only the presses of `keycode`.
    std::vector<std::uint8_t> pressesOf(std::uint8_t keycode, bool* synthesised = nullptr);

private:
    xcb_connection_t* connection_;
    xcb_window_t window_;
};

}  // namespace xqtest

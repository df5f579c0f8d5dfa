#pragma once

// The desktop a behaviour test runs on, as a user works it: one per desktop driver, so the behaviour
// suite states what the user does and sees once and never asks which desktop it is on. A new desktop
// is a new `TestDesktop` (its fixture) beside the new driver.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/DesktopBackend.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/KeyCodes.h"
#include "platform/appkit/Window.h"

namespace xqtest {

class TestDesktop {
public:
    // The desktop of `backend`, made the process's; a desktop that cannot start fails the test with
    // what is missing (check `HasFatalFailure` after).
    static std::unique_ptr<TestDesktop> make(platform::DesktopBackend backend);
    virtual ~TestDesktop() = default;

    // Presses and releases a key with modifiers held, as the keyboard does.
    virtual void pressKey(platform::KeyCode key, platform::ModifierFlags flags) = 0;
    // Clicks (button 1) at `point` of the window's content view, in the window's coordinates (y up),
    // and waits until the window has had the whole click.
    virtual void click(const platform::WindowPtr& window, platform::Point point) = 0;
    virtual void movePointer(const platform::WindowPtr& window, platform::Point point) = 0;
    // Turns the wheel `lines` steps (positive: up) at `point` of the window, in its coordinates.
    virtual void scrollWheel(const platform::WindowPtr& window, platform::Point point, int lines) = 0;
    // Makes `name` the keyboard layout, as the user's settings do.
    virtual void setLayout(const std::string& name) = 0;
    // Waits until the desktop shows `window` with the keyboard focus in it.
    virtual bool showsWithFocus(const platform::WindowPtr& window) = 0;
    // The size at which the desktop lists `window` among the windows on screen; absent when it lists
    // no window of that title.
    virtual std::optional<platform::Size> listedSize(const platform::WindowPtr& window) = 0;

    // Handles what this process has been sent so far (the server's events, the session's queue).
    virtual void settle() = 0;
    // Runs until `condition` holds or `seconds` of real time pass (other processes are involved).
    bool waitUntil(const std::function<bool()>& condition, double seconds = 10.0);

protected:
    // Handles events that have already arrived, between two looks at a condition.
    virtual void pump() {}
};

}  // namespace xqtest

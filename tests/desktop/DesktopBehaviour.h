#pragma once

// What a user sees and does, stated once and run against every desktop: the simulated session and a
// private X server (Xvfb with openbox, input from XTest). A behaviour test derives from
// `DesktopBehaviour`, does what a user does through its helpers, checks what the program shows, and
// is instantiated with `INSTANTIATE_DESKTOP_BEHAVIOUR(Suite)`, so the desktops cannot drift apart.
// The helpers ask the desktop's test fixture (desktop/TestDesktop.h), never which desktop it is.
//
// On the X server a window's inside is its content view, origin at its top-left corner; the window
// manager draws the title bar.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/DesktopBackend.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/KeyCodes.h"
#include "platform/appkit/Window.h"
#include "desktop/TestDesktop.h"
#include "support/InterfaceSupport.h"

namespace xqtest {

// One key pressed with modifiers held.
struct Stroke {
    platform::KeyCode key;
    platform::ModifierFlags flags;
};

// What a user types under a layout, and the text a field then holds: plain letters, Delete, a letter
// that moves between layouts, dead keys, a layout without Latin letters.
struct TypingCase {
    const char* layout;
    std::vector<Stroke> strokes;
    const char* text;
};
const std::vector<TypingCase>& typingCases();

class DesktopBehaviour : public ::testing::TestWithParam<platform::DesktopBackend> {
protected:
    void SetUp() override;
    void TearDown() override;

    // Presses and releases a key with modifiers held, as the keyboard does, and waits until this
    // process has handled what it caused.
    void pressKey(platform::KeyCode key, platform::ModifierFlags flags = {});
    // Types `text` key by key on the current layout (letters, digits and space of the US layout).
    void type(const std::string& text);
    // Clicks at `point` of the window's content view (in the view's coordinates, y up).
    void click(const platform::WindowPtr& window, platform::Point point);
    // Clicks in the middle of `view`, which must be in a visible window.
    void click(const platform::ViewPtr& view);
    // Moves the pointer to `point` of the window's content view (in the view's coordinates).
    void movePointer(const platform::WindowPtr& window, platform::Point point);
    // Turns the mouse wheel by `lines` steps (positive: up) with the pointer in the middle of `view`.
    void scrollWheel(const platform::ViewPtr& view, int lines);
    // Makes `name` the keyboard layout, as the user's settings do.
    void setLayout(const std::string& name);
    // Waits until the desktop shows `window` with the keyboard focus in it.
    bool showsWithFocus(const platform::WindowPtr& window) { return desktop_->showsWithFocus(window); }
    // The size at which the desktop lists `window` among the windows on screen; absent when unlisted.
    std::optional<platform::Size> listedSize(const platform::WindowPtr& window) { return desktop_->listedSize(window); }
    // Handles what this process has been sent (the server's events, the session's queue).
    void settle();
    // Runs until `condition` holds or `seconds` of real time pass (other processes are involved).
    bool waitUntil(const std::function<bool()>& condition, double seconds = 10.0);

private:
    std::unique_ptr<TempHome> home_;
    std::unique_ptr<InterfaceScope> interface_;
    std::unique_ptr<TestDesktop> desktop_;
};

std::string backendName(const ::testing::TestParamInfo<platform::DesktopBackend>& info);

}  // namespace xqtest

#define INSTANTIATE_DESKTOP_BEHAVIOUR(Suite)                                                                        \
    INSTANTIATE_TEST_SUITE_P(Desktops, Suite,                                                                       \
                             ::testing::Values(platform::DesktopBackend::Simulated, platform::DesktopBackend::X11), \
                             ::xqtest::backendName)

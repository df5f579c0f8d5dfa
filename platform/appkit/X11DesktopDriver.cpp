/*
 * Answers the generic desktop driver's questions from the shared X connection. Screens come from
 * the server's root screen and the window manager's work area, the front client from
 * XActiveWindow, and the keyboard from XKeyboard. Each query returns nullopt, an empty value or 0
 * when no X11 display is available. The front-client calls also give nothing off the main thread,
 * because the window tracker may only be asked from there.
 */
#include "platform/appkit/X11DesktopDriver.h"

#include <xkbcommon/xkbcommon.h>

#include "platform/appkit/XActiveWindow.h"
#include "platform/appkit/XDisplay.h"
#include "platform/appkit/XGlobalMonitor.h"
#include "platform/appkit/XKeyboard.h"
#include "platform/appkit/XWindow.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

namespace {

// The X server's screen at one point per pixel; its visible part is the window manager's work area.
std::vector<ScreenPtr> serverScreens(XDisplay& display) {
    // The whole root screen becomes one screen in pixels at scale 1.
    double width = display.screen()->width_in_pixels, height = display.screen()->height_in_pixels;
    auto screen = Screen::make({0, 0, width, height}, 1.0, 1u, false, "X screen");
    auto area = display.readCardinals(display.root(), display.atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 64);
    if (area && area->size() >= 4) {
        // _NET_WORKAREA holds x, y, width and height with y measured from the top; the code flips
        // y to measure from the bottom. For a height of 1080, y 30 and an area height of 1000, the
        // bottom is 1080-30-1000 = 50. Only the first four values are used.
        Rect work{double((*area)[0]), height - double((*area)[1]) - double((*area)[3]), double((*area)[2]),
                  double((*area)[3])};
        Rect visible = work.intersection(screen->frame());
        // When the work area lies outside the screen, the visible frame keeps its default.
        if (!visible.isEmpty()) screen->setVisibleFrame(visible);
    }
    return {screen};
}

// The window tracker, which only the main thread may ask.
XActiveWindow* activeWindowTracker() { return RunLoop::main().isCurrent() ? XActiveWindow::shared() : nullptr; }

}  // namespace

std::unique_ptr<ServerWindow> X11DesktopDriver::makeWindow(Window& window) { return XWindow::make(window); }

std::optional<std::vector<ScreenPtr>> X11DesktopDriver::screens() {
    if (auto* display = XDisplay::shared()) return serverScreens(*display);
    return std::nullopt;
}

std::uint64_t X11DesktopDriver::screensGeneration() {
    auto* display = XDisplay::shared();
    // The serial changes with each new connection, so a reconnect changes the generation; 0 means
    // there is no display.
    return display ? display->serial() : 0;
}

std::optional<FrontClient> X11DesktopDriver::frontClient() {
    XActiveWindow* active = activeWindowTracker();
    if (!active) return std::nullopt;
    const auto& client = active->active();
    // No active window: nothing is in front, which no list of applications matches.
    if (client.window == XCB_NONE) return FrontClient{};
    return FrontClient{client.pid, client.instance, client.className};
}

Subscription X11DesktopDriver::onFrontClientChange(std::function<void()> handler) {
    XActiveWindow* active = activeWindowTracker();
    // Without a tracker the subscription is empty and the handler is never called.
    return active ? active->addChangeHandler(std::move(handler)) : Subscription{};
}

std::optional<DesktopKeyboard> X11DesktopDriver::keyboard() {
    XDisplay* display = XDisplay::shared();
    XKeyboard* keyboard = display ? XKeyboard::shared() : nullptr;
    if (!keyboard) return std::nullopt;
    DesktopKeyboard answer;
    answer.keymap = keyboard->keymap();
    // This is the effective layout group index from the xkb state.
    answer.group =
        static_cast<std::uint32_t>(xkb_state_serialize_layout(keyboard->state(), XKB_STATE_LAYOUT_EFFECTIVE));
    // The connection serial and the keyboard generation together let a caller tell when a keymap
    // it holds is stale.
    answer.connection = display->serial();
    answer.generation = keyboard->generation();
    return answer;
}

std::string X11DesktopDriver::keyboardLayoutName() {
    XKeyboard* keyboard = XDisplay::shared() ? XKeyboard::shared() : nullptr;
    return keyboard ? keyboard->layoutName() : std::string();
}

void X11DesktopDriver::setGlobalKeyListening(bool wanted) { XGlobalMonitor::setListening(wanted); }

bool X11DesktopDriver::isListeningForGlobalKeys() const { return XGlobalMonitor::isListening(); }

void X11DesktopDriver::sync() {
    // Does a round trip to the server, then dispatches whatever events it returned.
    if (XDisplay* display = XDisplay::shared()) display->sync();
}

}  // namespace platform

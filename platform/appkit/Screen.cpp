/*
 * Keeps the process-wide screen list: a list set by code, or else the desktop driver's screens,
 * rebuilt whenever the driver's screens generation changes. installed() is the path every reader
 * takes, checking the generation on each call unless a list was chosen. main prefers the key
 * window's screen, then the first installed one.
 */
#include "platform/appkit/Screen.h"

#include "platform/appkit/DesktopDriver.h"
#include "platform/appkit/Window.h"

namespace platform {

namespace {

// The desktop's screens, or the built-in one where it tells none.
std::vector<ScreenPtr> defaultScreens() {
    // The fallback is a single 1440×900 screen at scale 2.
    if (auto screens = desktopDriver().screens()) return std::move(*screens);
    auto screen = Screen::make({0, 0, 1440, 900}, 2.0, 1u, true, "Built-in Retina Display");
    // Menu bar on top, no dock reserved.
    screen->setVisibleFrame({0, 0, 1440, 875});
    return {screen};
}
struct Installed {
    std::vector<ScreenPtr> list;
    bool chosen = false;        // set by code, kept whatever the desktop
    // Starting at all ones makes the first installed() call rebuild unless the driver's generation
    // is all ones too.
    std::uint64_t source = ~0;  // the desktop connection the default list describes (0: none)
};

Installed& state() {
    static Installed installed;
    return installed;
}

std::vector<ScreenPtr>& installed() {
    auto& s = state();
    if (!s.chosen) {
        std::uint64_t source = desktopDriver().screensGeneration();
        if (source != s.source) {
            s.source = source;
            s.list = defaultScreens();
        }
    }
    return s.list;
}
}  // namespace

ScreenPtr Screen::make(Rect frame, double scale, std::optional<std::uint32_t> displayID, bool builtin,
                       std::string name) {
    // A scale of zero or less becomes 1.
    auto screen = std::make_shared<Screen>(frame, scale > 0 ? scale : 1.0, builtin, std::move(name));
    // The display number is stored under NSScreenNumber, which is where displayIsBuiltin looks for
    // it.
    if (displayID) screen->description_["NSScreenNumber"] = Value(*displayID);
    screen->description_["NSDeviceSize"] = Value(Array{Value(frame.size.width), Value(frame.size.height)});
    return screen;
}

std::vector<ScreenPtr> Screen::screens() { return installed(); }

ScreenPtr Screen::main() {
    if (auto key = Window::keyWindow())
        if (auto screen = key->screen()) return screen;
    const auto& list = installed();
    return list.empty() ? nullptr : list.front();
}

void Screen::setScreens(std::vector<ScreenPtr> screens) {
    state().list = std::move(screens);
    // A chosen list is kept whatever the driver's generation does, until resetScreens.
    state().chosen = true;
}
void Screen::resetScreens() {
    state().chosen = false;
    // Setting source back to ~0 makes the installed() call below rebuild the list from the driver
    // immediately.
    state().source = ~0;
    installed();
}

bool displayIsBuiltin(std::uint32_t displayID) {
    for (const auto& screen : installed()) {
        auto number = screen->deviceDescription().find("NSScreenNumber");
        if (number == screen->deviceDescription().end()) continue;
        // The first screen with a matching number decides. The result is false when no screen
        // carries that number.
        if (number->second.exactly<std::uint32_t>() == displayID) return screen->isBuiltinDisplay();
    }
    return false;
}

}  // namespace platform

#include "platform/appkit/Screen.h"

#include "platform/appkit/DesktopBackend.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/XDisplay.h"

namespace platform {

namespace {

// The X server's screen at one point per pixel; its visible part is the window manager's work area.
std::vector<ScreenPtr> serverScreens(XDisplay& display) {
    double width = display.screen()->width_in_pixels, height = display.screen()->height_in_pixels;
    auto screen = Screen::make({0, 0, width, height}, 1.0, 1u, false, "X screen");
    auto area = display.readCardinals(display.root(), display.atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 64);
    if (area && area->size() >= 4) {
        Rect work{double((*area)[0]), height - double((*area)[1]) - double((*area)[3]), double((*area)[2]),
                  double((*area)[3])};
        Rect visible = work.intersection(screen->frame());
        if (!visible.isEmpty()) screen->setVisibleFrame(visible);
    }
    return {screen};
}

std::vector<ScreenPtr> defaultScreens() {
    if (onX11Desktop())
        if (auto* display = XDisplay::shared()) return serverScreens(*display);
    auto screen = Screen::make({0, 0, 1440, 900}, 2.0, 1u, true, "Built-in Retina Display");
    // Menu bar on top, no dock reserved.
    screen->setVisibleFrame({0, 0, 1440, 875});
    return {screen};
}
struct Installed {
    std::vector<ScreenPtr> list;
    bool chosen = false;        // set by code, kept whatever the desktop
    std::uint64_t source = ~0;  // the connection the default list describes (0: the simulated desktop)
};

Installed& state() {
    static Installed installed;
    return installed;
}

std::vector<ScreenPtr>& installed() {
    auto& s = state();
    if (!s.chosen) {
        std::uint64_t source = 0;
        if (onX11Desktop())
            if (auto* display = XDisplay::shared()) source = display->serial();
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
    auto screen = std::make_shared<Screen>(frame, scale > 0 ? scale : 1.0, builtin, std::move(name));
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
    state().chosen = true;
}
void Screen::resetScreens() {
    state().chosen = false;
    state().source = ~0;
    installed();
}

bool displayIsBuiltin(std::uint32_t displayID) {
    for (const auto& screen : installed()) {
        auto number = screen->deviceDescription().find("NSScreenNumber");
        if (number == screen->deviceDescription().end()) continue;
        if (number->second.exactly<std::uint32_t>() == displayID) return screen->isBuiltinDisplay();
    }
    return false;
}

}  // namespace platform

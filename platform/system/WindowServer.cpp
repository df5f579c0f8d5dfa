/*
 * Keeps a simulated window server's state behind one mutex and answers the window-list,
 * window-image and event calls from it. The state covers other processes' windows, whether the
 * window list is available, the screen capture permission, the pointer location and the recorded
 * captures. `windowDescriptions` puts this program's toolkit windows, in order, ahead of the
 * stored ones, and `CGWindowListCopyWindowInfo` filters that list by option flags.
 * `CGWindowListCreateImage` records each capture and draws only this program's windows. Created
 * events take the stored pointer location, and posted events go to the session's record.
 */
#include "platform/system/WindowServer.h"

#include <cstdlib>
#include <string_view>

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Renderer.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/system/Session.h"

namespace platform {

namespace {

bool initialScreenCapture() {
    const char* allowed = std::getenv("XQ_SESSION_SCREEN_CAPTURE");
    // Only exactly "1" grants capture at construction; `reset` turns it off without reading the
    // environment again.
    return allowed && std::string_view(allowed) == "1";
}

// The height the window server flips y-up desktop coordinates against: the main screen's.
double desktopHeight() {
    auto screens = Screen::screens();
    // The first screen counts as the main one; with no screens the height is 0 and a y becomes
    // minus the frame's `maxY`.
    return screens.empty() ? 0 : screens.front()->frame().maxY();
}

// A y-up desktop rectangle in the server's top-left coordinates.
Rect toServer(const Rect& frame) {
    // For example, with a 900-high main screen, a frame at y 100 and 200 high has `maxY` 300 and
    // lands at server y 600.
    return {frame.origin.x, desktopHeight() - frame.maxY(), frame.width(), frame.height()};
}

// Every window of this program is reported as on screen with sharing state 1; its `isVisible` is
// not consulted.
Dictionary describe(const WindowPtr& window, int pid, const std::string& owner) {
    Rect bounds = toServer(window->frame());
    return Dictionary{
        {kCGWindowNumber, Value(window->windowNumber())},
        {kCGWindowName, Value(window->title)},
        {kCGWindowOwnerPID, Value(pid)},
        {kCGWindowOwnerName, Value(owner)},
        {kCGWindowLayer, Value(window->level)},
        {kCGWindowBounds, Value(Dictionary{{"X", Value(bounds.origin.x)},
                                           {"Y", Value(bounds.origin.y)},
                                           {"Width", Value(bounds.width())},
                                           {"Height", Value(bounds.height())}})},
        {kCGWindowIsOnscreen, Value(true)},
        {kCGWindowAlpha, Value(window->alphaValue)},
        {kCGWindowSharingState, Value(1)},
    };
}

bool isOnScreen(const Value& window) {
    const bool* on = window[kCGWindowIsOnscreen].boolValue();
    return on && *on;
}

bool isDesktopElement(const Value& window) {
    auto layer = window[kCGWindowLayer].integerValue();
    // A window with no integer layer is never counted as a desktop element.
    return layer && *layer <= kCGDesktopIconWindowLevel;
}

std::optional<CGWindowID> numberOf(const Value& window) {
    auto number = window[kCGWindowNumber].integerValue();
    // A missing or negative number gives no ID, so such a window can never be the reference for
    // relative options.
    if (!number || *number < 0) return std::nullopt;
    return static_cast<CGWindowID>(*number);
}

}  // namespace

WindowServer& WindowServer::shared() {
    static WindowServer server;
    return server;
}

WindowServer::WindowServer() : screenCapture_(initialScreenCapture()) {}

// Returns to the starting state, except that screen capture goes off whatever the environment
// says.
void WindowServer::reset() {
    std::lock_guard lock(mutex_);
    others_.clear();
    available_ = true;
    screenCapture_ = false;
    pointer_ = {};
    captures_.clear();
}

void WindowServer::setOtherWindows(std::vector<Dictionary> windows) {
    std::lock_guard lock(mutex_);
    others_ = std::move(windows);
}

// Returns a copy, so callers use it outside the lock.
std::vector<Dictionary> WindowServer::otherWindows() const {
    std::lock_guard lock(mutex_);
    return others_;
}

void WindowServer::setListAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

bool WindowServer::listAvailable() const {
    std::lock_guard lock(mutex_);
    return available_;
}

bool WindowServer::screenCaptureAllowed() const {
    std::lock_guard lock(mutex_);
    return screenCapture_;
}

void WindowServer::setScreenCaptureAllowed(bool allowed) {
    std::lock_guard lock(mutex_);
    screenCapture_ = allowed;
}

Point WindowServer::pointerLocation() const {
    std::lock_guard lock(mutex_);
    return pointer_;
}

void WindowServer::setPointerLocation(Point location) {
    std::lock_guard lock(mutex_);
    pointer_ = location;
}

std::vector<WindowServer::Capture> WindowServer::captures() const {
    std::lock_guard lock(mutex_);
    return captures_;
}

void WindowServer::recordCapture(const Capture& capture) {
    std::lock_guard lock(mutex_);
    captures_.push_back(capture);
}

Array WindowServer::windowDescriptions() const {
    Array list;
    // This program's windows come from the toolkit; they are named for their owner in any case.
    int pid = ProcessInfo::processInfo().processIdentifier();
    std::string owner = ProcessInfo::processInfo().processName();
    for (const auto& window : Window::orderedWindows()) list.push_back(Value(describe(window, pid, owner)));

    std::lock_guard lock(mutex_);
    // Each stored entry is copied, so erasing its name changes only the listed description.
    for (Dictionary window : others_) {
        // Without Screen Recording the system withholds other processes' window names, except the
        // Dock's, which it always shows.
        auto ownerName = window.find(kCGWindowOwnerName);
        // Only a string owner name equal to "Dock" counts.
        bool isDock = ownerName != window.end() && ownerName->second.string() && *ownerName->second.string() == "Dock";
        if (!screenCapture_ && !isDock) window.erase(kCGWindowName);
        list.push_back(Value(std::move(window)));
    }
    return list;
}

std::optional<Array> CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow) {
    auto& server = WindowServer::shared();
    // An unavailable list gives no array at all, not an empty one.
    if (!server.listAvailable()) return std::nullopt;
    Array all = server.windowDescriptions();

    // The position of the reference window for the relative options; without it they list nothing.
    std::optional<std::size_t> reference;
    // The last matching index wins, and `kCGNullWindowID` never matches.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (numberOf(all[i]) == relativeToWindow && relativeToWindow != kCGNullWindowID) reference = i;

    // With any relative option and no reference found, nothing is listed.
    bool relative = option & (kCGWindowListOptionOnScreenAboveWindow | kCGWindowListOptionOnScreenBelowWindow |
                              kCGWindowListOptionIncludingWindow);
    Array result;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Value& window = all[i];
        if ((option & kCGWindowListExcludeDesktopElements) && isDesktopElement(window)) continue;
        bool onScreenOnly = option & (kCGWindowListOptionOnScreenOnly | kCGWindowListOptionOnScreenAboveWindow |
                                      kCGWindowListOptionOnScreenBelowWindow);
        if (onScreenOnly && !isOnScreen(window)) continue;
        if (relative) {
            if (!reference) continue;
            // For example, with four windows and the reference at index 2, above plus including
            // gives 0, 1 and 2, and below alone gives 3, after the on-screen and desktop filters.
            bool take = ((option & kCGWindowListOptionIncludingWindow) && i == *reference) ||
                        ((option & kCGWindowListOptionOnScreenAboveWindow) && i < *reference) ||
                        ((option & kCGWindowListOptionOnScreenBelowWindow) && i > *reference);
            if (!take) continue;
        }
        result.push_back(window);
    }
    return result;
}

ImagePtr CGWindowListCreateImage(Rect screenBounds, CGWindowListOption option, CGWindowID windowID,
                                 CGWindowImageOption imageOption) {
    WindowServer::shared().recordCapture({screenBounds, option, windowID, imageOption});
    // The capture is recorded even for empty bounds, which then return no image.
    if (screenBounds.isEmpty()) return nullptr;
    auto screens = Screen::screens();
    // The scale comes from the first screen, or 1.0 without screens.
    double scale = screens.empty() ? 1.0 : screens.front()->backingScaleFactor();
    // Only this program's windows have content the simulation can draw; the rest of the desktop is
    // left transparent, which is also what a capture without the permission shows.
    auto windows = Window::orderedWindows();
    return Image::drawn(screenBounds.size, scale, [&](GraphicsContext& g) {
        // Windows are drawn from the end of `orderedWindows` to its start, so the first window is
        // painted last and covers the others.
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            Rect frame = toServer((*it)->frame());
            // The offset moves the frame into image coordinates: a frame at x 500 with bounds
            // starting at x 400 is drawn at x 100.
            if (frame.intersection(screenBounds).isEmpty()) continue;
            if (auto image = Renderer::imageOfWindow(*it, scale))
                g.drawImage(*image, frame.offsetBy(-screenBounds.origin.x, -screenBounds.origin.y));
        }
    });
}

std::optional<SessionEvent> CGEventCreate() {
    // Type 0 with no flags; only the location is filled in.
    SessionEvent event(0, {});
    event.location = WindowServer::shared().pointerLocation();
    return event;
}

std::optional<SessionEvent> CGEventCreateMouseEvent(SessionEventType type, Point location, CGMouseButton button) {
    // The mouse event types: left, right and other buttons down/up/dragged, and moved.
    bool isMouse = (type >= 1 && type <= 7) || (type >= 25 && type <= 27);
    if (!isMouse) return std::nullopt;
    SessionEvent event(type, {});
    event.location = location;
    event.setIntegerValueField(kMouseEventButtonNumber, static_cast<std::int64_t>(button));
    return event;
}

// The tap location is ignored, and the event is only recorded by the session.
void CGEventPost(EventTapLocation, const SessionEvent& event) { Session::shared().recordSyntheticEvent(event); }

}  // namespace platform

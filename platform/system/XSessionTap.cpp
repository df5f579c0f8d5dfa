#include "platform/system/XSessionTap.h"

#include <cstdlib>

#include "platform/appkit/detail/X11Library.h"
#include "platform/foundation/Log.h"
#include "platform/system/Session.h"

namespace platform {

namespace {

// How far up from the focus window the active window may be; a deeper tree is not a toolkit's.
constexpr int kMaxDepth = 32;

// A press the server holds the keyboard for until it is answered: swallowed (the grab takes it) or
// replayed to the application. Dropped unanswered, it is replayed.
class FrozenPress {
public:
    FrozenPress(XDisplay& display, xcb_timestamp_t time) : display_(display), time_(time) {}
    ~FrozenPress() { answer(false); }
    FrozenPress(const FrozenPress&) = delete;
    FrozenPress& operator=(const FrozenPress&) = delete;

    void answer(bool swallow) {
        if (answered_) return;
        answered_ = true;
        // The connection of this press may be gone (the server went away, or a test moved on).
        if (display_.isLost() || XDisplay::shared() != &display_) return;
        xcb_allow_events(display_.connection(), swallow ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD, time_);
        display_.flush();
    }

private:
    XDisplay& display_;
    xcb_timestamp_t time_;
    bool answered_ = false;
};

}  // namespace

XSessionTap* XSessionTap::shared() {
    return PerConnection<XSessionTap>::current(
        [](XDisplay& connection) { return std::make_unique<XSessionTap>(connection); });
}

XSessionTap::XSessionTap(XDisplay& display) : display_(display) {
    events_ = display.addEventHandler([this](const xcb_generic_event_t* event) { handle(event); });
    // Another active window may carry the identifier of one that is gone (a restarted file manager gets
    // the same ones): what was grabbed and watched is done afresh.
    if (auto* active = XActiveWindow::shared())
        activeChanged_ = active->addChangeHandler([this] {
            release();
            watched_ = XCB_NONE;
            update();
        });
    if (auto* keyboard = XKeyboard::shared())
        keymapChanged_ = keyboard->addKeymapHandler([this] {
            release();
            update();
        });
}

XSessionTap::~XSessionTap() = default;

void XSessionTap::hold(std::optional<KeyHold> hold) {
    hold_ = std::move(hold);
    update();
}

xcb_window_t XSessionTap::target() {
    auto* active = XActiveWindow::shared();
    if (!active || !hold_) return XCB_NONE;
    const auto& client = active->active();
    if (client.window == XCB_NONE || !hold_->inFront(FrontClient{client.pid, client.instance, client.className}))
        return XCB_NONE;
    xcb_window_t activeWindow = client.window;
    watchFocus(activeWindow);
    return focusWithin(activeWindow);
}

xcb_window_t XSessionTap::focusWithin(xcb_window_t activeWindow) {
    xcb_connection_t* connection = display_.connection();
    auto focus = display_.reply(xcb_get_input_focus_reply, xcb_get_input_focus(connection));
    xcb_window_t focused = focus ? focus->focus : XCB_NONE;
    if (focused == activeWindow) return activeWindow;
    // The toolkit usually gives the focus to a child of its window; grab there if it is one.
    xcb_window_t window = focused;
    for (int depth = 0;
         depth < kMaxDepth && window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT && window != display_.root();
         ++depth) {
        auto tree = display_.reply(xcb_query_tree_reply, xcb_query_tree(connection, window));
        if (!tree) break;
        xcb_window_t parent = tree->parent;
        if (parent == activeWindow) return focused;
        window = parent;
    }
    return activeWindow;
}

void XSessionTap::watchFocus(xcb_window_t window) {
    if (window == watched_) return;
    // Focus changes inside the active window (to its focus child and back) come as focus notices on
    // it; selecting them changes nothing for its own client.
    const std::uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(display_.connection(), window, XCB_CW_EVENT_MASK, &mask);
    watched_ = window;
}

void XSessionTap::update() {
    if (display_.isLost()) return;
    xcb_window_t window = target();
    auto keycode = hold_ ? XKeyboard::xKeycodeOf(hold_->key) : std::nullopt;
    if (window == grabbed_ && (!keycode || *keycode == keycode_)) return;
    release();
    if (window == XCB_NONE || !keycode) return;
    keycode_ = *keycode;
    grab(window);
}

void XSessionTap::grab(xcb_window_t window) {
    auto* keyboard = XKeyboard::shared();
    std::uint16_t numLock = keyboard ? keyboard->numLockMask() : std::uint16_t{XCB_MOD_MASK_2};
    // The bare key, with or without Num Lock. Caps Lock makes it no bare key: not grabbed.
    masks_ = {0, numLock};
    xcb_connection_t* connection = display_.connection();
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t mask : masks_)
        cookies.push_back(
            xcb_grab_key_checked(connection, 1, window, mask, keycode_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
    bool refused = false;
    for (auto cookie : cookies)
        if (display_.check(cookie)) refused = true;
    grabbed_ = window;
    if (refused) {
        // Another client holds Space there, or the window went away in between: nothing is taken.
        NSLog("The held key of the window in front cannot be taken; presses reach it unseen");
        release();
    }
    display_.flush();
}

void XSessionTap::release() {
    if (grabbed_ == XCB_NONE) return;
    if (!display_.isLost())
        for (std::uint16_t mask : masks_) xcb_ungrab_key(display_.connection(), keycode_, grabbed_, mask);
    grabbed_ = XCB_NONE;
    display_.flush();
}

void XSessionTap::handle(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
        case XCB_KEY_PRESS: {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            if (grabbed_ != XCB_NONE && key->event == grabbed_ && key->detail == keycode_) pressed(*key);
            break;
        }
        case XCB_FOCUS_IN: {
            const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
            // Grabs (ours among them) move the focus only for their while; real moves are normal ones.
            if (focus->event == watched_ && focus->mode == XCB_NOTIFY_MODE_NORMAL) update();
            break;
        }
        case XCB_DESTROY_NOTIFY:
            if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == grabbed_) grabbed_ = XCB_NONE;
            break;
        default: break;
    }
}

void XSessionTap::pressed(const xcb_key_press_event_t& key) {
    auto frozen = std::make_shared<FrozenPress>(display_, key.time);
    if (!hold_) return;  // replayed as it goes
    Session::shared().pressHeldKey(hold_->key, XKeyboard::flagsOfXState(key.state),
                                   [frozen](bool swallowed) { frozen->answer(swallowed); });
}

}  // namespace platform

/*
 * Holds hot-key combinations on the X11 desktop by passively grabbing their key on the root window
 * once per lock-key variant, and turns the grabbed presses and releases into `HotKeys` dispatches.
 * `grab` trims the modifiers and builds the variant masks with `variants`. `grabAll` then sends
 * every grab, checks each reply and undoes them all unless every one was granted. `grabs_` records
 * what is held, and `regrab`, run on each keymap change, re-grabs entries whose key code or Num
 * Lock mask moved. `handle` remembers in `pressed_` which combination each X key code fired.
 */
#include "platform/system/XHotKeys.h"

#include <cstdlib>

#include "platform/appkit/detail/X11Library.h"
#include "platform/foundation/Log.h"
#include "platform/system/HotKeys.h"

namespace platform {

namespace {

// The X protocol's error code for BadAccess.
constexpr std::uint8_t kBadAccess = 10;

// The modifiers a hot key is told apart by; the lock keys are grabbed both ways.
constexpr std::uint16_t kHotKeyMods = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Option maps to Mod1 and command to Mod4, and other bits are dropped; for example shiftKey|cmdKey
// gives Shift|Mod4.
std::uint16_t xMaskOfCarbon(std::uint32_t modifiers) {
    std::uint16_t mask = 0;
    if (modifiers & shiftKey) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & controlKey) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & optionKey) mask |= XCB_MOD_MASK_1;
    if (modifiers & cmdKey) mask |= XCB_MOD_MASK_4;
    return mask;
}

}  // namespace

XHotKeys* XHotKeys::shared() {
    return PerConnection<XHotKeys>::current(
        [](XDisplay& connection) { return std::make_unique<XHotKeys>(connection); });
}

XHotKeys::XHotKeys(XDisplay& display) : display_(display) {
    events_ = display.addEventHandler([this](const xcb_generic_event_t* event) { handle(event); });
    if (auto* keyboard = XKeyboard::shared()) keymap_ = keyboard->addKeymapHandler([this] { regrab(); });
}

XHotKeys::~XHotKeys() = default;

std::optional<XHotKeys::Grabbed> XHotKeys::variants(const Combination& combination) {
    auto keycode = XKeyboard::xKeycodeOf(static_cast<KeyCode>(combination.first));
    // The cast to KeyCode can truncate, so a code above 0xFFFF is refused even when its truncated
    // value maps to an X key.
    if (!keycode || combination.first > 0xFFFF) return std::nullopt;
    auto* keyboard = XKeyboard::shared();
    // Without a keyboard object, Num Lock is taken to be on Mod2.
    std::uint16_t numLock = keyboard ? keyboard->numLockMask() : std::uint16_t{XCB_MOD_MASK_2};
    std::uint16_t base = xMaskOfCarbon(combination.second);
    Grabbed grabbed;
    grabbed.keycode = *keycode;
    // With Num Lock on Mod2, Control yields four masks: Control, Control|Lock, Control|Mod2 and
    // Control|Lock|Mod2.
    for (std::uint16_t locks : {std::uint16_t{0}, std::uint16_t{XCB_MOD_MASK_LOCK}, numLock,
                                static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)})
        grabbed.masks.push_back(static_cast<std::uint16_t>(base | locks));
    return grabbed;
}

XHotKeys::Grab XHotKeys::grabAll(const Grabbed& grabbed) {
    xcb_connection_t* connection = display_.connection();
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t mask : grabbed.masks)
        cookies.push_back(xcb_grab_key_checked(connection, 1, display_.root(), mask, grabbed.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    Grab result = Grab::Held;
    // Replies are checked only after every grab is sent.
    for (auto cookie : cookies)
        if (auto error = display_.check(cookie)) {
            // BadAccess is another client's grab; anything else is a fault of ours or the server's.
            if (result != Grab::Failed) result = error->error_code == kBadAccess ? Grab::Taken : Grab::Failed;
        }
    if (result != Grab::Held) release(grabbed);  // the variants that were granted go back
    display_.flush();
    return result;
}

void XHotKeys::release(const Grabbed& grabbed) {
    for (std::uint16_t mask : grabbed.masks)
        xcb_ungrab_key(display_.connection(), grabbed.keycode, display_.root(), mask);
    display_.flush();
}

XHotKeys::Grab XHotKeys::grab(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    if (display_.isLost()) return Grab::Failed;
    // Only the four hot-key bits are kept, so grab, ungrab, holds and handle all compare the same
    // keys.
    Combination combination{keyCode, carbonModifiers & (cmdKey | shiftKey | optionKey | controlKey)};
    if (grabs_.count(combination)) return Grab::Held;
    auto grabbed = variants(combination);
    if (!grabbed) return Grab::Failed;
    Grab result = grabAll(*grabbed);
    // Only a fully granted combination is recorded; after Taken or Failed, nothing stays grabbed
    // or listed.
    if (result == Grab::Held) grabs_.emplace(combination, std::move(*grabbed));
    return result;
}

void XHotKeys::ungrab(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    auto it = grabs_.find({keyCode, carbonModifiers & (cmdKey | shiftKey | optionKey | controlKey)});
    if (it == grabs_.end()) return;
    // On a lost connection, no request is sent, but the entry is still forgotten.
    if (!display_.isLost()) release(it->second);
    grabs_.erase(it);
}

void XHotKeys::ungrabAll() {
    for (const auto& [combination, grabbed] : grabs_)
        if (!display_.isLost()) release(grabbed);
    grabs_.clear();
    pressed_.clear();
}

bool XHotKeys::holds(std::uint32_t keyCode, std::uint32_t carbonModifiers) const {
    return grabs_.count({keyCode, carbonModifiers & (cmdKey | shiftKey | optionKey | controlKey)}) != 0;
}

void XHotKeys::regrab() {
    if (display_.isLost()) return;
    for (auto& [combination, grabbed] : grabs_) {
        auto now = variants(combination);
        // An entry whose key no longer maps to an X key code keeps its old grab and masks.
        if (!now || *now == grabbed) continue;
        release(grabbed);
        if (grabAll(*now) != Grab::Held)
            NSLog("A hot key's key is held by another application since the keyboard changed; it stays unheard");
        // The new variants are stored even when the grab failed, so the entry stays listed and is
        // compared against them on the next keymap change.
        grabbed = std::move(*now);
    }
}

void XHotKeys::handle(const xcb_generic_event_t* event) {
    // The high bit only marks events sent by another client, so it is masked off.
    std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
    // A passive grab reports the key on the window it was grabbed on.
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (key->event != display_.root()) return;
    // A release is matched by X key code alone, so it fires even if the modifiers were let go
    // first.
    if (type == XCB_KEY_RELEASE) {
        auto it = pressed_.find(key->detail);
        if (it == pressed_.end()) return;
        Combination fired = it->second;
        pressed_.erase(it);
        HotKeys::dispatchLocal(fired.first, fired.second, kEventHotKeyReleased);
        return;
    }
    // X key codes are evdev codes plus kXKeycodeOffset, so anything below the offset has no evdev
    // key.
    if (key->detail < kXKeycodeOffset) return;
    auto keyCode = keyCodeOfEvdevKey(key->detail - kXKeycodeOffset);
    if (!keyCode) return;
    std::uint32_t modifiers =
        HotKeys::carbonModifiers(XKeyboard::flagsOfXState(static_cast<std::uint16_t>(key->state & kHotKeyMods)));
    Combination combination{*keyCode, modifiers};
    if (!grabs_.count(combination)) return;
    pressed_[key->detail] = combination;
    HotKeys::dispatchLocal(combination.first, combination.second, kEventHotKeyPressed);
}

}  // namespace platform

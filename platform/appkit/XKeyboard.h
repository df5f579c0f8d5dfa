#pragma once

// Private to the platform layer: the X server's keyboard as the X11 desktop backend reads it. The
// keymap is the server's own, loaded through xkbcommon-x11, and loaded again when the server reports
// a new keyboard or a changed map (after `setxkbmap`); the modifier and group state follows the
// server's XKB state events. Key presses are translated here for every piece that takes keys from
// the server: the toolkit's key events (with the text a press types, dead keys composed), hot keys
// and the keyboard-layout calls.
//
// Main thread only. Made on first use when the X11 backend runs; null otherwise.

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <vector>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/Event.h"
#include "platform/appkit/KeyCodes.h"
#include "platform/appkit/XDisplay.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace platform {

class XKeyboard {
public:
    static XKeyboard* shared();

    // The keymap and state now; never null while the keyboard exists.
    xkb_keymap* keymap() const { return keymap_; }
    xkb_state* state() const { return state_; }
    // Counts keymap loads: a holder of anything derived from the keymap compares it to know when to
    // derive again.
    std::uint64_t generation() const { return generation_; }
    // The XKB layout name the server was set to ("us", "de"), from its rules names; "us" when it
    // names none.
    std::string layoutName();

    // What one key event of the server means.
    struct Key {
        std::optional<KeyCode> keyCode;  // absent for keys the standard keyboard does not have
        ModifierFlags flags;             // the modifiers held, the key's own change not yet applied
        std::string characters;          // what the press types (empty for a release, a dead key, a modifier)
        std::string charactersIgnoringModifiers;
        bool isModifier = false;
    };
    // Translates a press or release of the X key code `keycode` with the modifier state `xState`
    // the event carries. With `compose`, a press goes through the compose state, so a dead key types
    // nothing and the next key types the composed character; keys seen on their way to another
    // client pass `compose = false` so they leave this application's typing alone.
    Key translate(std::uint8_t keycode, std::uint16_t xState, bool press, bool compose = true);
    // The X modifier mask of the modifiers held or locked now, as the server's XKB state says.
    std::uint16_t currentXState() const;
    // The X modifier bit that Num Lock sets in the current keymap (Mod2 on most), found from the
    // server's modifier map; Mod2 when no key is Num Lock.
    std::uint16_t numLockMask();
    // The platform's modifier flags for an X modifier mask (Shift, Lock, Control, Mod1 = Option,
    // Mod4 = Command).
    static ModifierFlags flagsOfXState(std::uint16_t xState);
    // The X modifier mask for platform flags (the inverse, for grabs).
    static std::uint16_t xStateOfFlags(ModifierFlags flags);
    // The X key code of a virtual key code; absent for codes no key has.
    static std::optional<std::uint8_t> xKeycodeOf(KeyCode keyCode);

    // Called after each new keymap for as long as the caller keeps the answer.
    using KeymapHandler = Subscription;
    [[nodiscard]] Subscription addKeymapHandler(std::function<void()> handler) {
        return keymapHandlers_.add(std::move(handler));
    }

    XKeyboard(XDisplay& display);
    ~XKeyboard();
    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;
    bool isValid() const { return keymap_ != nullptr; }

private:
    bool loadKeymap();
    void handle(const xcb_generic_event_t* event);

    XDisplay& display_;
    std::int32_t deviceId_ = -1;
    std::uint8_t xkbEventBase_ = 0;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    xkb_compose_table* composeTable_ = nullptr;
    xkb_compose_state* compose_ = nullptr;
    std::uint64_t generation_ = 0;
    XDisplay::Registration events_;
    Subscribers<> keymapHandlers_;
    std::uint16_t numLockMask_ = 0;
    std::uint64_t numLockGeneration_ = 0;
};

}  // namespace platform

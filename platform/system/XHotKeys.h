#pragma once

// Private to the platform layer: hot keys on the X11 desktop. A combination is held by grabbing its
// key on the root window, with the Caps Lock and Num Lock variants so a lit lock light does not
// hide it; the server refuses a grab another client holds (BadAccess), and releases a client's grabs
// when its connection ends, so the X server arbitrates between processes as the session bus does on
// the simulated desktop. Presses and releases of a grabbed key come back to `HotKeys`.
//
// The grabs follow the keymap: a new keymap (after `setxkbmap`) can move Num Lock to another
// modifier, and the grabs are made again for it.
//
// Main thread only; null when the X11 backend does not run.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/appkit/XDisplay.h"
#include "platform/appkit/XKeyboard.h"
#include "platform/system/SessionDriver.h"

namespace platform {

class XHotKeys {
public:
    // The grabs of the current connection; null off the X11 desktop.
    static XHotKeys* shared();

    using Grab = SessionDriver::HotKeyGrab;
    // Grabs a combination (virtual key code, Carbon modifier bits). `Taken` when another client holds
    // it (nothing is left grabbed then); `Failed` for a key no X key code stands for or a grab the
    // server refused for another reason.
    Grab grab(std::uint32_t keyCode, std::uint32_t carbonModifiers);
    // Gives a combination's grabs back to the server.
    void ungrab(std::uint32_t keyCode, std::uint32_t carbonModifiers);
    // Gives every grab back.
    void ungrabAll();
    bool holds(std::uint32_t keyCode, std::uint32_t carbonModifiers) const;

    explicit XHotKeys(XDisplay& display);
    ~XHotKeys();
    XHotKeys(const XHotKeys&) = delete;
    XHotKeys& operator=(const XHotKeys&) = delete;

private:
    using Combination = std::pair<std::uint32_t, std::uint32_t>;
    // One X key code with the modifier masks it is grabbed with.
    struct Grabbed {
        std::uint8_t keycode = 0;
        std::vector<std::uint16_t> masks;
        bool operator==(const Grabbed&) const = default;
    };
    std::optional<Grabbed> variants(const Combination& combination);
    Grab grabAll(const Grabbed& grabbed);
    void release(const Grabbed& grabbed);
    void handle(const xcb_generic_event_t* event);
    void regrab();

    XDisplay& display_;
    std::map<Combination, Grabbed> grabs_;
    // The combination each pressed key fired, so its release fires the same one.
    std::map<std::uint8_t, Combination> pressed_;
    XDisplay::Registration events_;
    XKeyboard::KeymapHandler keymap_;
};

}  // namespace platform

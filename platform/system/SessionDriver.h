#pragma once

// The session's half of a desktop's driver (the toolkit's half: platform/appkit/DesktopDriver.h),
// chosen with it and reached only through `sessionDriver()`:
//
//   hot keys        held by the desktop itself where it arbitrates them between processes (the X
//                   server's grabs); where it does not, the session's bus names do (HotKeys)
//   a held key      a key the desktop holds for the session's taps while a chosen application is in
//                   front: each press of it goes through `Session::pressHeldKey` and waits for the
//                   taps' answer, swallowed or handed back to the application
//   trust           whether the desktop's accessibility service decides if this process is trusted
//
// The driver knows no key and no application by itself: which key is held, and where, are the
// system's rules (platform/system/PressRules.h), handed to `holdKey`.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/appkit/DesktopDriver.h"
#include "platform/appkit/KeyCodes.h"

namespace platform {

// A key held for the taps: `key` pressed without modifiers while `inFront` says yes to the client
// in front.
struct KeyHold {
    KeyCode key = 0;
    std::function<bool(const FrontClient&)> inFront;
};

class SessionDriver {
public:
    virtual ~SessionDriver() = default;

    // Whether the desktop holds hot keys itself now (it may not while it has no connection).
    virtual bool arbitratesHotKeys() = 0;
    enum class HotKeyGrab { Held, Taken, Failed };
    // Holds a combination (virtual key code, Carbon modifier bits): `Taken` when another client holds
    // it, `Failed` for a key the desktop has no key for or a refusal for another reason.
    virtual HotKeyGrab grabHotKey(std::uint32_t keyCode, std::uint32_t carbonModifiers) = 0;
    virtual void ungrabHotKey(std::uint32_t keyCode, std::uint32_t carbonModifiers) = 0;
    virtual void ungrabAllHotKeys() = 0;

    // Holds `hold`'s key from now on (and follows the application in front, the focus and the keymap),
    // or nothing when absent. A desktop whose taps see every event (the simulated session) holds none.
    virtual void holdKey(std::optional<KeyHold> hold) = 0;

    // Whether the desktop's accessibility service decides trust (else the session's own state does).
    virtual bool decidesTrust() const = 0;
};

// The driver of this process's desktop.
SessionDriver& sessionDriver();

}  // namespace platform

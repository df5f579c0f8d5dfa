#pragma once

// Private to the platform layer: the session's half of the X11 desktop's driver. Hot keys are grabs
// on the root window (XHotKeys), the held key a grab on the focused window of the application in
// front (XSessionTap); both belong to the current connection and are made on first use. Trust is the
// accessibility service's answer.

#include "platform/system/SessionDriver.h"

namespace platform {

class X11SessionDriver final : public SessionDriver {
public:
    bool arbitratesHotKeys() override;
    HotKeyGrab grabHotKey(std::uint32_t keyCode, std::uint32_t carbonModifiers) override;
    void ungrabHotKey(std::uint32_t keyCode, std::uint32_t carbonModifiers) override;
    void ungrabAllHotKeys() override;
    void holdKey(std::optional<KeyHold> hold) override;
    bool decidesTrust() const override { return true; }
};

}  // namespace platform

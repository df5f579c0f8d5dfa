#pragma once

// Private to the platform layer: the session's half of the simulated session's driver. The session's
// taps see every event posted into it, hot keys are arbitrated by bus names, and trust is the
// session's own state: the desktop does nothing of these itself.

#include "platform/system/SessionDriver.h"

namespace platform {

class SimulatedSessionDriver final : public SessionDriver {
public:
    bool arbitratesHotKeys() override { return false; }
    HotKeyGrab grabHotKey(std::uint32_t, std::uint32_t) override { return HotKeyGrab::Failed; }
    void ungrabHotKey(std::uint32_t, std::uint32_t) override {}
    void ungrabAllHotKeys() override {}
    void holdKey(std::optional<KeyHold>) override {}
    bool decidesTrust() const override { return false; }
};

}  // namespace platform

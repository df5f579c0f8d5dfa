#pragma once

// Private to the platform layer: the toolkit's half of the simulated session's driver. Windows are
// drawn into images only, the built-in screen stands, the session's own state says which application
// is in front and which layout is in use, and there are no other applications whose keys to hear:
// every member answers "nothing of the desktop's own".

#include "platform/appkit/DesktopDriver.h"

namespace platform {

class SimulatedDesktopDriver final : public DesktopDriver {
public:
    DesktopBackend backend() const override { return DesktopBackend::Simulated; }
    std::unique_ptr<ServerWindow> makeWindow(Window&) override { return nullptr; }
    std::optional<std::vector<ScreenPtr>> screens() override { return std::nullopt; }
    std::uint64_t screensGeneration() override { return 0; }
    bool tellsFrontClient() const override { return false; }
    std::optional<FrontClient> frontClient() override { return std::nullopt; }
    Subscription onFrontClientChange(std::function<void()>) override { return {}; }
    bool tellsKeyboard() const override { return false; }
    std::optional<DesktopKeyboard> keyboard() override { return std::nullopt; }
    std::string keyboardLayoutName() override { return {}; }
    void setGlobalKeyListening(bool) override {}
    bool isListeningForGlobalKeys() const override { return false; }
    void sync() override {}
};

}  // namespace platform

#pragma once

// Private to the platform layer: the toolkit's half of the X11 desktop's driver, the X server at
// DISPLAY. Each member reaches the piece of the current connection that does the work (XWindow,
// XActiveWindow, XKeyboard, XGlobalMonitor), made on first use; a lost or replaced connection gives
// the next call the new connection's pieces.

#include "platform/appkit/DesktopDriver.h"

namespace platform {

class X11DesktopDriver final : public DesktopDriver {
public:
    DesktopBackend backend() const override { return DesktopBackend::X11; }
    std::unique_ptr<ServerWindow> makeWindow(Window& window) override;
    std::optional<std::vector<ScreenPtr>> screens() override;
    std::uint64_t screensGeneration() override;
    bool tellsFrontClient() const override { return true; }
    std::optional<FrontClient> frontClient() override;
    Subscription onFrontClientChange(std::function<void()> handler) override;
    bool tellsKeyboard() const override { return true; }
    std::optional<DesktopKeyboard> keyboard() override;
    std::string keyboardLayoutName() override;
    void setGlobalKeyListening(bool wanted) override;
    bool isListeningForGlobalKeys() const override;
    void sync() override;
};

}  // namespace platform

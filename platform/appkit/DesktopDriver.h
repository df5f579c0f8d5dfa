#pragma once

// The desktop a process runs on, as the toolkit needs it: one driver per desktop, chosen once per
// process (platform/appkit/DesktopBackend.h) and reached only through `desktopDriver()`. Code above
// the drivers never names a desktop; it asks the driver, and each driver answers in its own way:
//
//   windows          a server window for each toolkit window shown (none on the simulated session,
//                    whose windows are drawn into images)
//   screens          the desktop's screens, or none (the toolkit's built-in screen then stands)
//   front client     the application in front, where the desktop tells it (the simulated session
//                    keeps its own state in Desktop)
//   keyboard         the desktop's keymap and layout group, or none (the session's named layout)
//   global monitors  keys typed into other applications, heard while a system-wide monitor exists
//   sync             a round trip, after which what the desktop did so far has been heard
//
// The session's own pieces (hot keys, the key a tap holds) have their half of each driver one layer
// up (platform/system/SessionDriver.h). Rules of this system (which applications are file managers,
// which key a tap holds, how long a press may wait) sit above both.
//
// Main thread only, unless a member says otherwise.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/DesktopBackend.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/ServerWindow.h"
#include "platform/runtime/Subscription.h"

struct xkb_keymap;

namespace platform {

class Window;

// The application in front as the desktop tells it.
struct FrontClient {
    pid_t pid = 0;          // 0 when the desktop does not tell
    std::string instance;   // the application's instance name (WM_CLASS, first part, on X11)
    std::string className;  // and its class name
    bool operator==(const FrontClient&) const = default;
};

// The desktop's keyboard as last read.
struct DesktopKeyboard {
    xkb_keymap* keymap = nullptr;  // the driver's; a caller that keeps it takes a reference
    std::uint32_t group = 0;       // the layout group in effect
    std::uint64_t connection = 0;  // changes with every new connection to the desktop
    std::uint64_t generation = 0;  // and with every keymap the desktop installs on one
};

class DesktopDriver {
public:
    virtual ~DesktopDriver() = default;

    virtual DesktopBackend backend() const = 0;

    // The server window for `window`, not yet shown; null where windows are only drawn into images,
    // or the desktop cannot make one now.
    virtual std::unique_ptr<ServerWindow> makeWindow(Window& window) = 0;

    // The desktop's screens; absent where it has none to tell (the built-in screen then stands).
    virtual std::optional<std::vector<ScreenPtr>> screens() = 0;
    // Changes whenever the screens may have changed (a new connection); 0 when there is none.
    virtual std::uint64_t screensGeneration() = 0;

    // Whether the desktop tells which application is in front; when not, the session's state does.
    virtual bool tellsFrontClient() const = 0;
    // The client in front, as last read; absent when it cannot be told now (off the main thread,
    // no connection).
    virtual std::optional<FrontClient> frontClient() = 0;
    // Called after the client in front changed, until the subscription goes.
    [[nodiscard]] virtual Subscription onFrontClientChange(std::function<void()> handler) = 0;

    // Whether the desktop has a keyboard layout of its own; when not, the session's named layout stands.
    virtual bool tellsKeyboard() const = 0;
    // The desktop's keyboard; absent where it has none or it cannot be read now.
    virtual std::optional<DesktopKeyboard> keyboard() = 0;
    // The name of the desktop's layout (a round trip: asked when the keymap is new).
    virtual std::string keyboardLayoutName() = 0;

    // Hears keys typed into other applications while `wanted`; stops otherwise. Any thread.
    virtual void setGlobalKeyListening(bool wanted) = 0;
    virtual bool isListeningForGlobalKeys() const = 0;

    // One round trip to the desktop: what it did until now has been heard when this returns.
    virtual void sync() = 0;
};

// The driver of this process's desktop.
DesktopDriver& desktopDriver();

}  // namespace platform

#pragma once

// The Linux desktop's own light/dark preference, as the desktop portal's settings service gives it
// (org.freedesktop.portal.Desktop, interface org.freedesktop.portal.Settings, namespace
// org.freedesktop.appearance, key color-scheme: 1 prefer dark, 2 prefer light, 0 no preference).
// While the session bus has the portal, the system appearance follows it: the value is read at start,
// and every SettingChanged signal for that key becomes "AppleInterfaceThemeChangedNotification" for
// this process's observers. Only the current owner of the portal's name is listened to (the same signal
// from any other connection is ignored); a portal that appears or replaces another is asked again.
// Without a bus or a portal nothing changes and one line is logged. When the bus goes away, the
// follower stops.

#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

class DesktopAppearance {
public:
    // Connects to the session bus, asks the portal for the current value (without waiting for the
    // answer) and follows its changes, on the main run loop. Once per process until `stop`.
    static void start();
    // Disconnects and forgets the desktop's preference (for tests, and at the end of a session).
    static void stop();
    static bool isRunning();

    // The preference for a color-scheme value: 1 dark, 2 light, anything else none.
    static std::optional<bool> preferenceFor(std::uint32_t colorScheme);

    // Number of lines logged so far (tests check that a missing portal is reported once).
    static int linesLogged();
};

}  // namespace platform

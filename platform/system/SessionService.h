#pragma once

// Exposes this process's simulated session on the D-Bus session bus, so another process
// (`xq-session`) can act as the user and the system: grant Accessibility, bring an application to
// the front, select files in Finder, focus a text field, press keys, answer the next alert, wake the
// computer, list the windows.
//
// Bus name org.xqkit.Session.p<PID>, object /org/xqkit/Session, interface org.xqkit.Session:
//   SetTrusted(b)                 SetFrontmost(s bundleId)        SelectInFinder(as urls)
//   SetFocus(s none|text|other)   PressKey(q keyCode, t flags) -> s "swallowed"|"delivered"
//   Answer(x response)            Wake()                          TimeOutTaps()
//   Windows() -> a(sddddb) title, x, y, width, height, visible
//   SetKeyboardLayout(s xkbName) -> s the layout now in use ("us" for an unknown name)
//   ReviewRequests() -> a(dis) time (seconds since 1970), process number, application
//   Sync()                        answers once the process has handled everything its desktop had
//                                 sent it when the call came (on the X11 desktop: a round trip to
//                                 the server, then its events), so a driver knows that what it did
//                                 on the desktop has been seen before it goes on
// The service uses the process's shared bus connection, served on the main run loop; PressKey
// answers once the event has passed the taps. Only callers running as the same user (effective uid,
// from the bus's credentials of the sender, asked once per caller's connection) are answered; others
// get org.freedesktop.DBus.Error.AccessDenied. A deployment that does not want the session driven
// from outside sets XQ_SESSION_SERVICE=0, and the interface is not offered at all. When the bus goes
// away the service ends with it.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

namespace platform {

class SessionService {
public:
    static constexpr const char* kBusNamePrefix = "org.xqkit.Session.p";
    static constexpr const char* kObjectPath = "/org/xqkit/Session";
    static constexpr const char* kInterface = "org.xqkit.Session";

    static constexpr const char* kSwitchVariable = "XQ_SESSION_SERVICE";

    // Connects and takes the bus name; false (after one log line) when there is no session bus, and
    // false without a word when switched off.
    static bool start();
    // Whether the environment switches the interface off (XQ_SESSION_SERVICE=0).
    static bool isSwitchedOff();
    // The rule applied to each call: only a caller known to run as `ownEuid` may drive the session.
    static bool callerMayDrive(std::optional<uid_t> callerEuid, uid_t ownEuid);
    static bool isRunning();
    static void stop();
};

}  // namespace platform

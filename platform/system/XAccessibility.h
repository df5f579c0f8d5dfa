#pragma once

// Private to the platform layer: the desktop's accessibility service, AT-SPI, as the X11 backend asks
// it what macOS's accessibility interface and Finder's scripting answer on the simulated session:
// whether this process may read other applications' interfaces at all, which element of an
// application has the keyboard focus, and which items a file manager's window has selected.
//
// Every call is synchronous and bounded: each request to another application waits at most
// `kRequestTimeout`, and the whole of one question has a budget, so a stopped or dying application
// costs a bounded wait and answers absent. Nothing another application says is trusted: names and
// counts are checked and capped.
//
// The AT-SPI protocol is spoken over D-Bus directly (sd-bus), on a connection of this class's own to
// the accessibility bus, opened on the first question: libatspi, driven without its GLib main loop,
// handles the signals it listens to for its caches inside whatever request is waiting, and some of
// those handlers make requests of their own there, which wait for ever on the dispatch they sit in.
// This connection asks for no signals and keeps no cache: each question reads afresh (only the bus
// name of the last application asked about is kept, and checked before use). It stays open while
// the accessibility bus lasts; whether accessibility is on is `isEnabled()`'s question, asked of the
// session bus each time. The requests for a selection's items are sent together, so their round
// trips overlap.
// Main thread only.

#include <sys/types.h>

#include <memory>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

template <class T>
class Immortal;

class XAccessibility {
public:
    static constexpr int kRequestTimeoutMilliseconds = 250;

    static XAccessibility& shared();

    // Questions asked until this is cleared answer by `deadline` at the latest, whatever budget each
    // has left: the desktop's keyboard waits for the whole decision on one press, not for each
    // question.
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }

    // The accessibility bus answers and accessibility is switched on for the desktop.
    bool isEnabled();
    // The application of process `pid` is on the accessibility bus.
    bool hasApplication(pid_t pid);

    struct FocusedElement {
        std::string role;   // AT-SPI's role name ("text", "table cell", ...)
        bool editableText;  // the element takes typing (a location bar, a rename field)
    };
    // The element that has the keyboard focus in the application of process `pid`; absent when it has
    // none, is not on the bus, or does not answer in time.
    std::optional<FocusedElement> focusedElement(pid_t pid);

    // The full paths of the items selected in the active window of the file manager of process `pid`,
    // in the view's order, only items that exist in the folder the window shows. Absent when the view
    // shows its items to nobody (so the caller cannot tell "nothing selected"), the application is
    // not on the bus, or it does not answer in time.
    std::optional<std::vector<std::string>> selectedPaths(pid_t pid);

    // ---- what is taken from another application ----------------------------------------------------
    // A name another application shows for an item is taken as a file of the folder only when it can
    // name one entry of it: not empty, not "." or "..", no '/' or NUL, at most NAME_MAX bytes.
    static bool isItemName(std::string_view name);
    // The folder a location bar shows, as an absolute path without "." components, repeated or
    // trailing slashes; absent when it is not an absolute path, climbs with "..", holds a NUL or is
    // longer than PATH_MAX. Whether the folder exists is not looked at here.
    static std::optional<std::string> folderOf(std::string_view locationText);

    XAccessibility(const XAccessibility&) = delete;
    XAccessibility& operator=(const XAccessibility&) = delete;

    // The connection to the accessibility bus and the question asked on it (in the implementation).
    struct Connection;

private:
    friend class Immortal<XAccessibility>;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    XAccessibility();
    ~XAccessibility();

    // The connection to the accessibility bus: the one open while it lasts, or with `checkBus` the
    // one to the bus the session names now; null when there is none (with `checkBus`, also when
    // that is the bus already connected to).
    Connection* connect(bool checkBus = false);

    std::unique_ptr<Connection> connection_;
};

}  // namespace platform

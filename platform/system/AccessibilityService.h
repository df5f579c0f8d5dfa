#pragma once

// The desktop's accessibility service, AT-SPI, asked what macOS's accessibility interface and Finder's
// scripting answer on the simulated session: whether this process may read other applications'
// interfaces at all, which element of an application has the keyboard focus, and which items a file
// manager's window has selected. AT-SPI is a D-Bus protocol: the same service answers whatever
// display server the desktop runs on, so nothing here knows of one.
//
// Every call is synchronous and bounded: each request to another application waits at most
// `kRequestTimeout`, and the whole of one question has a budget, so a stopped or dying application
// costs a bounded wait and answers that it timed out. Nothing another application says is trusted:
// names and counts are checked and capped. A question that gets no answer says why
// (`AccessibilityFailure`), so the caller can log the true cause.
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

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Expected.h"
#include "platform/system/PressRules.h"

namespace platform {

template <class T>
class Immortal;

// Why a question to the accessibility service has no answer.
enum class AccessibilityFailure {
    NoBus,            // the session names no accessibility bus, or it takes no connection
    NotEnabled,       // the bus is there, but accessibility is switched off for the desktop
    NoApplication,    // the process has no application on the accessibility bus
    NoActiveWindow,   // none of the application's windows is active (or the only one shown)
    NoFocus,          // no element of the active window says it has the keyboard focus
    ViewNotReadable,  // the focus is in no view that shows its items and their selection
    FolderNotFound,   // no text field of the window names an existing folder
    TimedOut,         // the application did not answer within the question's time
    Refused,          // the application answered a request with an error, or with nonsense
    TooManyItems,     // more items are selected than one question takes (kMaxSelectedItems)
};
// One line of English saying what happened, for the log.
const char* describe(AccessibilityFailure failure);

template <class T>
using AccessibilityAnswer = Expected<T, AccessibilityFailure>;

class AccessibilityService {
public:
    // One request waits at most this long; one question, all its requests together, too.
    static constexpr std::chrono::milliseconds kRequestTimeout = kPressBudget;
    // The most selected items one question reads. The count is one request, the names are a request
    // each: past a few hundred a file manager's list view no longer answers within the press budget
    // (measured: 500 rows take 130-250 ms, 1,000 run out; an icon view reads 1,000 in about 170 ms),
    // and a press that runs out of time goes on to the file manager, which opens every selected item.
    // A larger selection is refused from its count alone, at once.
    static constexpr std::size_t kMaxSelectedItems = 256;

    static AccessibilityService& shared();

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
    // The element that has the keyboard focus in the application of process `pid`; absent, with the
    // reason, when it has none, is not on the bus, or does not answer in time.
    AccessibilityAnswer<FocusedElement> focusedElement(pid_t pid);

    // The full paths of the items selected in the active window of the file manager of process `pid`,
    // in the view's order, only items that exist in the folder the window shows. Absent, with the
    // reason, when the view shows its items to nobody (so the caller cannot tell "nothing
    // selected"), the folder cannot be found, more than `kMaxSelectedItems` are selected, the
    // application is not on the bus, or it does not answer in time.
    AccessibilityAnswer<std::vector<std::string>> selectedPaths(pid_t pid);

    // ---- what is taken from another application ----------------------------------------------------
    // A name another application shows for an item is taken as a file of the folder only when it can
    // name one entry of it: not empty, not "." or "..", no '/' or NUL, at most NAME_MAX bytes.
    static bool isItemName(std::string_view name);
    // The folder a location bar shows, as an absolute path without "." components, repeated or
    // trailing slashes; absent when it is not an absolute path, climbs with "..", holds a NUL or is
    // longer than PATH_MAX. Whether the folder exists is not looked at here.
    static std::optional<std::string> folderOf(std::string_view locationText);

    AccessibilityService(const AccessibilityService&) = delete;
    AccessibilityService& operator=(const AccessibilityService&) = delete;

    // The connection to the accessibility bus and the question asked on it (in the implementation).
    struct Connection;

private:
    friend class Immortal<AccessibilityService>;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    AccessibilityService();
    ~AccessibilityService();

    // The connection to the accessibility bus: the one open while it lasts, or with `checkBus` the
    // one to the bus the session names now; null when there is none (with `checkBus`, also when
    // that is the bus already connected to), with the reason in `failure`.
    Connection* connect(bool checkBus, AccessibilityFailure& failure);
    // `question(Connection&)` asked on the current bus (in the implementation).
    template <class T, class Question>
    AccessibilityAnswer<T> ask(Question question);

    std::unique_ptr<Connection> connection_;
};

}  // namespace platform

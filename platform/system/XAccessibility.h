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
// libatspi is loaded on first use, so a process that never asks does not pay for it.
// Main thread only.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

class XAccessibility {
public:
    static constexpr int kRequestTimeoutMilliseconds = 250;

    static XAccessibility& shared();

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

    XAccessibility(const XAccessibility&) = delete;
    XAccessibility& operator=(const XAccessibility&) = delete;

private:
    XAccessibility();
    ~XAccessibility();
};

}  // namespace platform

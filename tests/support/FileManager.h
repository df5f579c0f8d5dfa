#pragma once

// A real file manager for tests of the X11 desktop's accessibility questions, and the desktop's
// accessibility service it needs:
//
//  - `AccessibilityBus`: the AT-SPI bus on the test's private session bus (tests/support/PrivateBus),
//    started with at-spi-bus-launcher, which our private bus would never activate. Accessibility is
//    switched on (org.a11y.Status IsEnabled) unless asked otherwise.
//  - `FileManager`: PCManFM or Thunar showing a folder on the private X server, in a scratch home of
//    its own (XDG folders, no desktop or volume management, every file type opened by a recorder
//    instead of the file manager's "choose application" dialog), in icon or list view, once its
//    window is mapped and it is on the accessibility bus. Items are selected as a user does: XTest
//    clicks at the places AT-SPI gives for them, Ctrl+A, keys for the location bar and renaming.
//
// The fixture reads the accessibility tree through a D-Bus connection of its own (sd-bus), not
// through libatspi, so what it sees does not go through the code under test. Every process it
// starts is ended with it. Waiting is on conditions with generous deadlines.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/XServer.h"

namespace xqtest {

class AccessibilityBus {
public:
    // Needs the private session bus to be the process's now.
    explicit AccessibilityBus(bool enabled = true);
    // What of the desktop's accessibility service is not installed (empty when all is).
    static std::string missing();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // The launcher answers on the session bus and the accessibility bus takes connections.
    bool running() const { return !address_.empty(); }
    // The accessibility bus's own address.
    const std::string& address() const { return address_; }
    // Sets org.a11y.Status IsEnabled, as a desktop's accessibility setting does.
    bool setEnabled(bool enabled);
    // Stops the launcher (SIGSTOP) or lets it go on: its bus no longer answers meanwhile.
    void pause(bool paused);

private:
    void stop();
    std::string folder_;
    std::string address_;
    pid_t launcher_ = -1;
};

class FileManager {
public:
    enum class Kind { PCManFM, Thunar };
    enum class View { Icons, List };

    // The program's name, and what of it and of the modules that put it on the accessibility bus is
    // not installed (empty when all is), naming the packages.
    static const char* program(Kind kind);
    static std::string missing(Kind kind);

    // Starts `kind` on `folder` (which must exist) in `view`; check `running()`.
    FileManager(Kind kind, const std::string& folder, View view, const AccessibilityBus& accessibility,
                XServer& server = XServer::shared());
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Its window is shown, it is on the accessibility bus and its view shows the folder.
    bool running() const { return ready_; }
    pid_t pid() const { return pid_; }
    xcb_window_t window() const { return window_; }
    // What went wrong while starting, for the test's message.
    const std::string& failure() const { return failure_; }

    // ---- as a user -------------------------------------------------------------------------------
    // Clicks the first of `names` and Ctrl+clicks the others; true once the view shows them selected.
    bool select(const std::vector<std::string>& names);
    // Ctrl+A in the view; true once the items are selected (the first one tells: all are selected
    // in one go).
    bool selectAll();
    // Moves the keyboard focus to the location bar (Ctrl+L); true once it has it.
    bool focusLocationBar();
    // Starts renaming the selected item (F2); true once the rename field has the focus.
    bool startRename();
    // Escape, as the user leaves a field.
    void escape();
    // True once the keyboard focus is in the view of items.
    bool waitForViewFocus();

    // ---- as a crash or a hang ------------------------------------------------------------------------
    void pause();   // SIGSTOP
    void resume();  // SIGCONT
    void kill();    // SIGKILL, reaped

    // The role (AT-SPI's number) of the deepest element that says it has the focus, read by the
    // fixture; absent when there is none.
    std::optional<unsigned> focusedRole();

private:
    struct Tree;
    bool waitUntil(const std::function<bool()>& condition, double seconds = 30.0);
    void end(int signal);

    XServer& server_;
    Kind kind_;
    View view_;
    std::string home_;
    std::string folder_;
    pid_t pid_ = -1;
    xcb_window_t window_ = 0;
    bool ready_ = false;
    std::string failure_;
    std::unique_ptr<Tree> tree_;
};

}  // namespace xqtest

#pragma once

// Private to the platform layer: the process's one connection to the X server, used by every piece of
// the X11 desktop backend (windows, input, hot keys, the keyboard layout). It owns:
//
//  - the XCB connection, its default screen and root window, and a cache of interned atoms;
//  - a file-descriptor source on the main run loop (common modes, so a modal alert keeps hearing the
//    server). Events are routed to the handlers registered for the window they name, else to the
//    handlers registered for every event (root-window, XKB and XInput2 events). Events that a reply
//    read pulled into XCB's queue are handled on the next pass: code that waits for a reply calls
//    `flush()` afterwards, which also schedules that pass;
//  - property reads that trust nothing another client wrote: the type, the format and a size limit
//    are checked, anything else reads as absent;
//  - the loss: when the server goes away, every loss handler runs once, one line is logged, and a
//    running application terminates (status 0), as it does when the session bus goes; a program
//    that is not running an application ends with status 0.
//
// Main thread only. Made on first use when the X11 backend runs; never destroyed.

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/runtime/Immortal.h"
#include "platform/runtime/Subscription.h"

typedef struct _cairo_device cairo_device_t;

namespace platform {

class FileDescriptorSource;
class RunLoopSource;

// What XCB allocates for a caller (a reply, an error, an event), freed when it goes.
struct XFree {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using XReply = std::unique_ptr<T, XFree>;

class XDisplay {
public:
    using EventHandler = std::function<void(const xcb_generic_event_t* event)>;
    using LossHandler = std::function<void()>;

    // A handler is called until its registration goes.
    using Registration = Subscription;

    // The connection, opened on first use; null when the X11 backend does not run or the server is
    // gone.
    static XDisplay* shared();
    // Whether the server at `displayName` (null: DISPLAY) accepts a connection now.
    static bool serverAnswers(const char* displayName = nullptr);

    xcb_connection_t* connection() const { return connection_; }
    const xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }
    xcb_visualid_t rootVisual() const { return screen_->root_visual; }
    xcb_visualtype_t* rootVisualType() const { return visualType_; }
    bool isLost() const { return lost_; }

    // The atom of `name`, interned once.
    xcb_atom_t atom(std::string_view name);
    // Several at once, with one round trip for those not cached.
    std::vector<xcb_atom_t> atoms(const std::vector<std::string_view>& names);

    // Events naming `window` (exposure, configure, key, pointer, client messages, property changes).
    Registration addWindowHandler(xcb_window_t window, EventHandler handler);
    // Every event, after the window's handlers (root-window, XKB and XInput2 events).
    Registration addEventHandler(EventHandler handler);
    // Runs once when the server goes away, before the application is told.
    Registration addLossHandler(LossHandler handler);
    // The first event code of an extension (XKB, ...); 0 when the server lacks it.
    std::uint8_t extensionEventBase(xcb_extension_t* extension);

    // Cairo's state for this connection (what it made on the server, identifiers it freed), ended
    // with the connection: a later connection may be given the same address.
    void keepCairoDevice(cairo_device_t* device);

    // A reply (`get(connection, cookie, nullptr)`, e.g. `reply(xcb_get_input_focus_reply, cookie)`),
    // owned, or null when the request failed. Waiting for it may take events off the connection into
    // XCB's queue, where the main loop's poll no longer sees them: their handling is scheduled here,
    // so no caller has to remember it.
    template <typename Get, typename Cookie>
    auto reply(Get& get, Cookie cookie) {
        using Reply = std::remove_pointer_t<decltype(get(connection_, cookie, nullptr))>;
        XReply<Reply> owned(lost_ ? nullptr : get(connection_, cookie, nullptr));
        scheduleQueued();
        return owned;
    }
    // The error of a checked request, or null when it succeeded; as `reply`, events that came in
    // meanwhile are handled on the next pass.
    XReply<xcb_generic_error_t> check(xcb_void_cookie_t cookie);

    // Sends what is buffered and schedules handling of events already queued.
    void flush();
    // Handles every event that has arrived, now.
    void processPending();
    // Waits (for at most `realTimeout` seconds) until the server has handled every request sent so
    // far, then handles the events that came with it.
    void sync();

    // ---- properties another client may have written -----------------------------------------------
    // A property of `type` and `format` (8, 16 or 32 bits) with at most `maxItems` items; absent when
    // it is missing, of another type or format, or longer.
    std::optional<std::vector<std::uint8_t>> readProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                                          std::uint8_t format, std::size_t maxItems);
    // A 32-bit CARDINAL/WINDOW/ATOM list.
    std::optional<std::vector<std::uint32_t>> readCardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                                            std::size_t maxItems);
    // A text property (UTF8_STRING or STRING), at most `maxBytes` long.
    std::optional<std::string> readText(xcb_window_t window, xcb_atom_t property, std::size_t maxBytes = 4096);

    // Ends the connection as if the server had gone (for tests of the loss path).
    void loseForTesting();
    // Closes the connection; the next `shared()` opens a new one (tests that change servers).
    static void closeForTesting();
    // Counts connections opened: what is made for one connection is made again for the next.
    std::uint64_t serial() const { return serial_; }

    XDisplay(xcb_connection_t* connection, int screenNumber);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

private:
    // Has the events waiting in XCB's queue handled on the main loop's next pass.
    void scheduleQueued();
    void dispatch(const xcb_generic_event_t* event);
    void drain();
    void lose(const std::string& reason);
    static void release(std::uint64_t id);

    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
    xcb_visualtype_t* visualType_ = nullptr;
    std::shared_ptr<FileDescriptorSource> source_;
    std::shared_ptr<RunLoopSource> pending_;
    std::map<std::string, xcb_atom_t, std::less<>> atoms_;
    std::map<std::uint64_t, std::pair<xcb_window_t, EventHandler>> windowHandlers_;
    std::map<std::uint64_t, EventHandler> eventHandlers_;
    std::map<std::uint64_t, LossHandler> lossHandlers_;
    std::uint64_t serial_ = 0;
    cairo_device_t* cairoDevice_ = nullptr;
    // An event taken from XCB's queue before the main loop waited, handled first by the next pass.
    XReply<xcb_generic_event_t> held_;
    std::uint64_t beforeWaiting_ = 0;
    bool lost_ = false;
};

// The one object of a kind that goes with the current X connection: made on first use, and made again
// for a new connection, since what the old one set up on the server (grabs, watches, windows) went
// with it. `make` may decline with null; it is then asked again on the next use. Every X11 piece that
// lives as long as its connection is held here, and reached only through `current` or `existing`.
template <typename T>
class PerConnection {
public:
    // The object of the connection this process has now, made by `make(XDisplay&)` when there is none
    // for it; null off the X11 desktop, without a connection, or when `make` declines.
    template <typename Make>
    static T* current(Make&& make) {
        XDisplay* display = XDisplay::shared();
        if (!display) return nullptr;
        auto& held = holder();
        if (held.object_ && held.serial_ == display->serial()) return held.object_.get();
        held.object_.reset();
        held.object_ = make(*display);
        held.serial_ = display->serial();
        return held.object_.get();
    }
    // The object of the current connection if one was made for it; never makes one.
    static T* existing() {
        XDisplay* display = XDisplay::shared();
        auto& held = holder();
        return display && held.object_ && held.serial_ == display->serial() ? held.object_.get() : nullptr;
    }

private:
    static PerConnection& holder() {
        // Never destroyed: the objects hold on to their connection, which lives as long as the process.
        static Immortal<PerConnection> held;
        return held.get();
    }

    std::unique_ptr<T> object_;
    std::uint64_t serial_ = 0;  // the connection it was made for
};

// Whether the event is a key, button, motion or crossing event (which share one layout).
bool isInputEvent(const xcb_generic_event_t* event);

// The window an event names (the event window of key, pointer, exposure, configure, property and
// client-message events); XCB_NONE for others.
xcb_window_t eventWindow(const xcb_generic_event_t* event);

}  // namespace platform

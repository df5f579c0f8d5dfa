/*
 * Holds the process's single XCB connection, replaced when DISPLAY names another server, and feeds
 * its events into the main run loop. Three routes lead to drain: the socket's file-descriptor
 * source, a signalled run-loop source, and a before-waiting handler that flushes requests and
 * picks up events XCB has already queued. drain dispatches each event to the handlers registered
 * for its window, then to the global ones. Once the connection breaks, lose detaches the sources,
 * runs the loss handlers and terminates the application, and shared returns null while that
 * display stays current. Property reads check type, format and length before returning bytes.
 */
#include "platform/appkit/XDisplay.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>

#include "platform/appkit/detail/Drawing.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DesktopBackend.h"
#include "platform/appkit/detail/X11Library.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Immortal.h"

namespace platform {

namespace {

struct Connection {
    std::unique_ptr<XDisplay> display;
    std::string name;  // the DISPLAY it was opened for
};

// The current connection, used by shared, serverAnswers, release and closeForTesting.
Connection& current() {
    static Immortal<Connection> connection;
    return connection.get();
}

// Ids start at 1 and are never reused, even across connections. An id released after the display
// was replaced therefore matches nothing in the new display's maps.
std::uint64_t nextRegistration() {
    static std::uint64_t next = 0;
    return ++next;
}

// A null name lets xcb_connect use DISPLAY. A failed connection must still be disconnected to be
// freed.
std::unique_ptr<XDisplay> open(const char* name) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<XDisplay>(connection, screenNumber);
}

}  // namespace

// Looks up the display current now, not the one the id was registered on. Each id lives in only
// one map, so erasing it from all three is enough.
void XDisplay::release(std::uint64_t id) {
    XDisplay* display = current().display.get();
    if (!display) return;
    display->windowHandlers_.erase(id);
    display->eventHandlers_.erase(id);
    display->lossHandlers_.erase(id);
}

// A null name means DISPLAY, and an empty name means the default server. A live connection to the
// same name is reused; otherwise a new one replaces the current display, destroying the old one.
bool XDisplay::serverAnswers(const char* displayName) {
    std::string name = displayName ? displayName : (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    auto& connection = current();
    if (connection.display && !connection.display->isLost() && connection.name == name) return true;
    auto display = open(name.empty() ? nullptr : name.c_str());
    if (!display) return false;
    connection.display = std::move(display);
    connection.name = name;
    return true;
}

// Returns null unless the X11 backend is chosen. When DISPLAY has changed and the old connection
// still works, serverAnswers opens the new server.
XDisplay* XDisplay::shared() {
    if (desktopBackend() != DesktopBackend::X11) return nullptr;
    auto& connection = current();
    const char* name = std::getenv("DISPLAY");
    std::string wanted = name ? name : "";
    // A lost connection is not opened again: the application is ending.
    if (connection.display && (connection.display->isLost() || connection.name == wanted))
        return connection.display->isLost() ? nullptr : connection.display.get();
    if (!serverAnswers(wanted.c_str())) return nullptr;
    return connection.display.get();
}

XDisplay::XDisplay(xcb_connection_t* connection, int screenNumber) : connection_(connection) {
    static std::uint64_t opened = 0;
    // The serial counts connections opened in this process; the screen generation and keyboard
    // answers use it.
    serial_ = ++opened;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // A screen number past the last screen stops at the last one, because advancing ends when one
    // screen remains.
    for (int i = 0; i < screenNumber && it.rem > 1; ++i) xcb_screen_next(&it);
    screen_ = it.data;
    // Finds the root visual's description across all depths; visualType_ stays null if none
    // matches.
    for (auto depths = xcb_screen_allowed_depths_iterator(screen_); depths.rem && !visualType_;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == screen_->root_visual) {
                visualType_ = visuals.data;
                break;
            }
        }
    }
    // Signalling this source runs drain from inside the loop, for example after a flush or after
    // waiting for a reply.
    pending_ = std::make_shared<RunLoopSource>([this] { drain(); });
    RunLoop::main().addSource(pending_, RunLoopMode::Common);
    source_ = std::make_shared<FileDescriptorSource>(xcb_get_file_descriptor(connection_), POLLIN,
                                                     [this](short) { drain(); });
    RunLoop::main().addFileDescriptor(source_, RunLoopMode::Common);
    // Whatever waits for a reply (a property read, Cairo drawing, the keymap) lets XCB read the events
    // that came before it into its own queue, where the socket no longer shows them; and requests
    // stay buffered until flushed. Before the main loop sleeps, both are dealt with, so no event
    // waits for the next one to arrive and no request for the next flush.
    beforeWaiting_ = RunLoop::main().addBeforeWaitingHandler([this] {
        if (lost_) return false;
        xcb_flush(connection_);
        // An event taken from XCB's queue here is no longer in that queue. It is kept in held_ so
        // drain dispatches it first, in order.
        if (!held_) held_.reset(xcb_poll_for_queued_event(connection_));
        if (!held_) return false;
        pending_->signal();
        // Returns true only when it held a queued event and signalled the pending source.
        return true;
    });
}

XDisplay::~XDisplay() {
    // Detaching from the run loop comes before disconnecting, so no callback reaches a closed
    // connection. The Cairo device, which uses the connection, is finished before xcb_disconnect.
    RunLoop::main().removeBeforeWaitingHandler(beforeWaiting_);
    if (source_) RunLoop::main().removeFileDescriptor(source_);
    if (pending_) pending_->invalidate();
    if (cairoDevice_) {
        cairo_device_finish(cairoDevice_);
        cairo_device_destroy(cairoDevice_);
    }
    xcb_disconnect(connection_);
}

// Returns XCB_ATOM_NONE when the server gives no reply.
xcb_atom_t XDisplay::atom(std::string_view name) { return atoms({name}).front(); }

// Every uncached name is requested before any reply is awaited, so n new atoms cost one round
// trip. A name that gets no reply is not cached and stays XCB_ATOM_NONE.
std::vector<xcb_atom_t> XDisplay::atoms(const std::vector<std::string_view>& names) {
    std::vector<xcb_atom_t> result(names.size(), XCB_ATOM_NONE);
    std::vector<std::pair<std::size_t, xcb_intern_atom_cookie_t>> asked;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (auto it = atoms_.find(names[i]); it != atoms_.end())
            result[i] = it->second;
        else
            asked.emplace_back(
                i, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(names[i].size()), names[i].data()));
    }
    for (auto& [i, cookie] : asked) {
        auto reply = this->reply(xcb_intern_atom_reply, cookie);
        if (!reply) continue;
        result[i] = reply->atom;
        atoms_.emplace(std::string(names[i]), reply->atom);
    }
    return result;
}

XDisplay::Registration XDisplay::addWindowHandler(xcb_window_t window, EventHandler handler) {
    auto id = nextRegistration();
    windowHandlers_.emplace(id, std::make_pair(window, std::move(handler)));
    // The Registration carries the release of this id.
    return Registration([id] { release(id); });
}

XDisplay::Registration XDisplay::addEventHandler(EventHandler handler) {
    auto id = nextRegistration();
    eventHandlers_.emplace(id, std::move(handler));
    return Registration([id] { release(id); });
}

XDisplay::Registration XDisplay::addLossHandler(LossHandler handler) {
    auto id = nextRegistration();
    lossHandlers_.emplace(id, std::move(handler));
    return Registration([id] { release(id); });
}

std::uint8_t XDisplay::extensionEventBase(xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* reply = xcb_get_extension_data(connection_, extension);
    // Returns 0 when the extension is absent.
    return reply && reply->present ? reply->first_event : 0;
}

void XDisplay::keepCairoDevice(cairo_device_t* device) {
    // Passing the same device again is ignored, so only one reference is held. A new device drops
    // the old reference first.
    if (!device || device == cairoDevice_) return;
    if (cairoDevice_) cairo_device_destroy(cairoDevice_);
    cairoDevice_ = cairo_device_reference(device);
}

void XDisplay::flush() {
    if (lost_) return;
    xcb_flush(connection_);
    // Flushing can read events into XCB's queue, so the pending source is signalled to drain them.
    scheduleQueued();
}

void XDisplay::scheduleQueued() {
    if (pending_) pending_->signal();
}

XReply<xcb_generic_error_t> XDisplay::check(xcb_void_cookie_t cookie) {
    // Waits for the request's error, which is null when the request succeeded or the connection is
    // lost. The wait may queue events, hence the signal.
    XReply<xcb_generic_error_t> error(lost_ ? nullptr : xcb_request_check(connection_, cookie));
    scheduleQueued();
    return error;
}

void XDisplay::processPending() { drain(); }

void XDisplay::sync() {
    if (lost_) return;
    // A get-input-focus round trip returns only after the server has handled every earlier
    // request; the drain then dispatches the events that produced.
    reply(xcb_get_input_focus_reply, xcb_get_input_focus(connection_));
    drain();
}

void XDisplay::drain() {
    if (lost_) return;
    if (held_) {
        // The held event goes first, because it arrived before anything still queued.
        auto event = std::move(held_);
        dispatch(event.get());
        // A handler can lose the connection; dispatching stops at once after that.
        if (lost_) return;
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        XReply<xcb_generic_event_t> owned(event);
        dispatch(event);
        if (lost_) return;
    }
    // The error check comes only after the queue is empty, so events already read still reach
    // their handlers. XCB_CONN_ERROR is named; other codes are given by number.
    if (int error = xcb_connection_has_error(connection_))
        lose(error == XCB_CONN_ERROR ? "the connection broke" : "error " + std::to_string(error));
}

void XDisplay::dispatch(const xcb_generic_event_t* event) {
    // Handlers may register and unregister others, or run a modal loop that dispatches again: work on
    // copies of what is registered when the event arrives.
    xcb_window_t window = eventWindow(event);
    // Window handlers run before the global ones, each list in its map's order.
    std::vector<EventHandler> handlers;
    if (window != XCB_NONE)
        for (const auto& [id, entry] : windowHandlers_)
            if (entry.first == window) handlers.push_back(entry.second);
    for (const auto& [id, handler] : eventHandlers_) handlers.push_back(handler);
    for (const auto& handler : handlers) {
        handler(event);
        if (lost_) return;
    }
}

void XDisplay::lose(const std::string& reason) {
    // lose runs at most once. The sources are stopped before the loss handlers run, and the
    // application is terminated last, only when it is running.
    if (lost_) return;
    lost_ = true;
    if (source_) {
        RunLoop::main().removeFileDescriptor(source_);
        source_->invalidate();
    }
    if (pending_) pending_->invalidate();
    NSLog("Lost the X server (" + reason + "); the application quits");
    std::vector<LossHandler> handlers;
    for (const auto& [id, handler] : lossHandlers_) handlers.push_back(handler);
    for (const auto& handler : handlers) handler();
    auto application = Application::shared();
    if (application->isRunning()) application->terminate(nullptr);
}

void XDisplay::loseForTesting() { lose("closed for testing"); }

void XDisplay::closeForTesting() {
    auto& connection = current();
    // Resetting the display disconnects it, and clearing the name makes the next shared open a
    // fresh connection.
    connection.display.reset();
    connection.name.clear();
}

std::optional<std::vector<std::uint8_t>> XDisplay::readProperty(xcb_window_t window, xcb_atom_t property,
                                                                xcb_atom_t type, std::uint8_t format,
                                                                std::size_t maxItems) {
    if (lost_ || (format != 8 && format != 16 && format != 32)) return std::nullopt;
    // Ask for one item more than allowed (in 32-bit units, rounded up), so a longer value shows.
    std::size_t bytes = (maxItems + 1) * (format / 8);
    // For format 32 and 4 items: (5*4+3)/4 = 5 units. For format 8 and 1024 items: 1025 bytes
    // round up to 257 units. A 1025-byte value then reports 1025 items and is refused.
    auto length = static_cast<std::uint32_t>((bytes + 3) / 4);
    auto owned =
        this->reply(xcb_get_property_reply, xcb_get_property(connection_, 0, window, property, type, 0, length));
    if (!owned) return std::nullopt;
    const xcb_get_property_reply_t* reply = owned.get();
    // A wrong type (an absent property reports type None), a wrong format, or data beyond what was
    // read all give nullopt.
    if (reply->type != type || reply->format != format || reply->bytes_after != 0) return std::nullopt;
    std::size_t items = reply->value_len;
    if (items > maxItems) return std::nullopt;
    std::size_t size = items * (format / 8);
    // Refuses a reply whose value is shorter than its stated item count.
    if (static_cast<std::size_t>(xcb_get_property_value_length(reply)) < size) return std::nullopt;
    const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
    return std::vector<std::uint8_t>(value, value + size);
}

std::optional<std::vector<std::uint32_t>> XDisplay::readCardinals(xcb_window_t window, xcb_atom_t property,
                                                                  xcb_atom_t type, std::size_t maxItems) {
    auto bytes = readProperty(window, property, type, 32, maxItems);
    if (!bytes) return std::nullopt;
    // With format 32 the byte count is always a multiple of 4.
    std::vector<std::uint32_t> values(bytes->size() / 4);
    if (!values.empty()) std::memcpy(values.data(), bytes->data(), values.size() * 4);
    return values;
}

std::optional<std::string> XDisplay::readText(xcb_window_t window, xcb_atom_t property, std::size_t maxBytes) {
    // UTF8_STRING is tried before STRING; the bytes come back unchanged.
    for (xcb_atom_t type : {atom("UTF8_STRING"), xcb_atom_t{XCB_ATOM_STRING}}) {
        if (auto bytes = readProperty(window, property, type, 8, maxBytes))
            return std::string(bytes->begin(), bytes->end());
    }
    return std::nullopt;
}

// Key, button, motion and crossing events count as input.
bool isInputEvent(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
        case XCB_MOTION_NOTIFY:
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY: return true;
        default: return false;
    }
}

// Event types not listed give XCB_NONE, so dispatch sends them only to the global handlers.
xcb_window_t eventWindow(const xcb_generic_event_t* event) {
    // The same layout for all input events: the event window follows root.
    if (isInputEvent(event)) return reinterpret_cast<const xcb_key_press_event_t*>(event)->event;
    switch (event->response_type & 0x7f) {
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: return reinterpret_cast<const xcb_focus_in_event_t*>(event)->event;
        case XCB_EXPOSE: return reinterpret_cast<const xcb_expose_event_t*>(event)->window;
        case XCB_CONFIGURE_NOTIFY: return reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
        case XCB_MAP_NOTIFY: return reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
        case XCB_UNMAP_NOTIFY: return reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window;
        case XCB_DESTROY_NOTIFY: return reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
        case XCB_PROPERTY_NOTIFY: return reinterpret_cast<const xcb_property_notify_event_t*>(event)->window;
        case XCB_CLIENT_MESSAGE: return reinterpret_cast<const xcb_client_message_event_t*>(event)->window;
        default: return XCB_NONE;
    }
}

}  // namespace platform

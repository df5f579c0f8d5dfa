/*
 * Tracks the X11 active window for one connection. The constructor selects property-change events
 * on the root, registers a handler, and reads the current value once. handle passes on only
 * changes to _NET_ACTIVE_WINDOW and calls refresh. refresh reads the window id and builds a Client
 * from the window's pid (from _NET_WM_PID or the X-Resource query) and its WM_CLASS. It notifies
 * subscribers only when the resulting Client differs from the stored one.
 */
#include "platform/appkit/XActiveWindow.h"

#include <algorithm>
#include <cstdlib>

#include "platform/appkit/detail/X11Library.h"

namespace platform {

XActiveWindow* XActiveWindow::shared() {
    // The factory builds a tracker for the connection PerConnection hands it.
    return PerConnection<XActiveWindow>::current(
        [](XDisplay& connection) { return std::make_unique<XActiveWindow>(connection); });
}

XActiveWindow::XActiveWindow(XDisplay& display) : display_(display) {
    activeAtom_ = display.atom("_NET_ACTIVE_WINDOW");
    // Only property notices of the root: the client list, the active window and the like.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(display.connection(), display.root(), XCB_CW_EVENT_MASK, &mask);
    events_ = display.addEventHandler([this](const xcb_generic_event_t* event) { handle(event); });
    // This first read makes active() valid before any notice arrives; nobody is subscribed yet, so
    // the notify reaches no one.
    refresh();
}

void XActiveWindow::refresh() {
    // On a lost connection the last read value stays in place.
    if (display_.isLost()) return;
    auto windows = display_.readCardinals(display_.root(), activeAtom_, XCB_ATOM_WINDOW, 1);
    // A missing or empty property counts as no active window.
    xcb_window_t window = windows && !windows->empty() ? (*windows)[0] : XCB_NONE;
    Client now = window == XCB_NONE ? Client{} : read(window);
    // A notice that leaves window, pid and WM_CLASS unchanged notifies nobody.
    if (now == active_) return;
    active_ = std::move(now);
    handlers_.notify();
}

XActiveWindow::Client XActiveWindow::read(xcb_window_t window) {
    Client client;
    client.window = window;
    // A pid of 0, or one of 0x40000000 or more, is rejected, and the server is asked instead.
    if (auto pids = display_.readCardinals(window, display_.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
        pids && !pids->empty() && (*pids)[0] > 0 && (*pids)[0] < 0x40000000u)
        client.pid = static_cast<pid_t>((*pids)[0]);
    else
        client.pid = pidFromServer(window);
    // WM_CLASS: the instance and the class, each ended by a NUL.
    if (auto bytes = display_.readProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, 1024)) {
        std::string text(bytes->begin(), bytes->end());
        // Bytes "files\0Files\0" give instance "files" and class "Files". Text with no NUL becomes
        // the instance alone, with an empty class.
        auto first = text.find('\0');
        client.instance = text.substr(0, first);
        if (first != std::string::npos) {
            std::string rest = text.substr(first + 1);
            client.className = rest.substr(0, rest.find('\0'));
        }
    }
    return client;
}

// Asks the X-Resource extension for the local process id of the client that owns the window.
// Returns 0 when the extension is absent, no reply comes, or no entry carries a 4-byte pid.
pid_t XActiveWindow::pidFromServer(xcb_window_t window) {
    xcb_connection_t* connection = display_.connection();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, x11::resExtension());
    if (!extension || !extension->present) return 0;
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    pid_t pid = 0;
    if (auto reply = display_.reply(xcb_res_query_client_ids_reply, xcb_res_query_client_ids(connection, 1, &spec))) {
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0;
             xcb_res_client_id_value_next(&it)) {
            if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || it.data->length != 4) continue;
            std::uint32_t value = *xcb_res_client_id_value_value(it.data);
            if (value > 0 && value < 0x40000000u) pid = static_cast<pid_t>(value);
            // The loop stops at the first entry with a pid, even when that value was out of range
            // and pid stays 0.
            break;
        }
    }
    return pid;
}

void XActiveWindow::handle(const xcb_generic_event_t* event) {
    // Masking with 0x7f clears the bit that marks events sent by another client, so those are
    // handled too.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
    const auto* notice = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    // Only the root's active-window property triggers a read. A change to the active window's own
    // WM_CLASS or pid is not picked up until the next time the active window changes.
    if (notice->window == display_.root() && notice->atom == activeAtom_) refresh();
}

}  // namespace platform

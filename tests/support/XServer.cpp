/*
 * Runs an Xvfb virtual X server and an openbox window manager as child processes, keeps an XCB
 * connection to the server and drives it for tests. It fakes key and pointer input through the
 * XTEST extension, and reads the focus, window titles, geometry and screen pixels. The constructor
 * waits until the server reports its display, the connection opens, the window manager announces
 * itself and a probe window shows; each failure before the window manager starts returns early
 * after killing the server. Input methods end with sync(), a round trip, so the server has handled
 * them before the test looks. XDesktopScope points DISPLAY and the toolkit's backend at the server
 * for one scope; OtherApplication is a separate client whose window records the key presses it
 * receives.
 */
#include "support/XServer.h"

#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/appkit/DesktopBackend.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/RunLoop.h"

extern char** environ;

namespace xqtest {

namespace {

// Answers the child's pid, or -1 if it could not start; `dups` maps the parent's descriptors onto
// the child's, and `extraEnv` holds "NAME=value" entries.
pid_t spawn(std::vector<std::string> args, const std::vector<std::pair<int, int>>& dups = {},
            const std::vector<std::string>& extraEnv = {}) {
    args = endingWithTheTest(std::move(args));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added, so the dups happen before the /dev/null opens.
    for (auto [from, to] : dups) posix_spawn_file_actions_adddup2(&actions, from, to);
    // The helpers' chatter is not the test's output.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Standard output too, unless it is how the helper answers: a helper holding the test's output
    // open would keep the test runner waiting for it after a crash of the test.
    bool answersOnStdout = false;
    for (auto [from, to] : dups) answersOnStdout |= to == 1;
    if (!answersOnStdout) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The extra entries replace the process's own of the same name.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // The name keeps its '=', and rfind(name, 0) == 0 is a prefix test: "DISPLAY=" matches
        // "DISPLAY=:1" but not "DISPLAYS=x".
        std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& extra : extraEnv) replaced |= extra.rfind(name, 0) == 0;
        if (!replaced) envStrings.push_back(std::move(entry));
    }
    for (const auto& e : extraEnv) envStrings.push_back(e);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The caller's pid becomes -1, so a second call with the same variable does nothing.
void endProcess(pid_t& pid, int signal) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Real-time wait for a condition about other processes (the server, the window manager): there is
// nothing of ours to advance meanwhile.
template <class Condition>
bool waitFor(Condition condition, double seconds = 10.0) {
    // Checks every 5 ms, plus once more after the deadline, so a condition met right at the end
    // still counts.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// only_if_exists is 0, so the atom is created if needed; a missing reply gives XCB_ATOM_NONE.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    auto* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

}  // namespace

std::string XServer::missing() {
    // Each entry is a program looked up on PATH, paired with the package that has it.
    return missingPackages({{"Xvfb", "xvfb"}, {"openbox", "openbox"}, {"setxkbmap", "x11-xkb-utils"}});
}

XServer::XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    // The server writes the display number it chose to descriptor 3, then a newline.
    server_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-noreset", "-nolisten", "tcp"},
                    {{fds[1], 3}});
    // Closing the parent's write end lets read report end of file if Xvfb exits without writing.
    close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    // Up to the newline, each poll waiting at most 20 s; e.g. "1\n" gives the number "1" and the
    // display ":1".
    char c;
    while (server_ > 0 && ::poll(&pfd, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // No display number means no usable server, so it is killed.
    if (server_ <= 0 || number.empty()) {
        endProcess(server_, SIGKILL);
        return;
    }
    display_ = ":" + number;
    connection_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        endProcess(server_, SIGKILL);
        return;
    }
    // openbox with its own configuration folder, so nothing of the machine's is read.
    // The window manager reads its settings from the system's folders, whatever a test's scratch home
    // made of the desktop's folders.
    windowManager_ =
        spawn({"openbox", "--sm-disable"}, {},
              {"DISPLAY=" + display_, "XDG_CONFIG_DIRS=/etc/xdg", "XDG_DATA_DIRS=/usr/local/share:/usr/share"});
    // Interned once, outside the polling loop below.
    xcb_atom_t check = intern(connection_, "_NET_SUPPORTING_WM_CHECK");
    // The window manager is up once it has announced itself on the root window.
    waitFor([&] {
        // One window id in the property means the window manager has announced itself; if this
        // never happens within the wait, the constructor carries on.
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root(), check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        bool announced = reply && reply->value_len == 1;
        std::free(reply);
        return announced;
    });
    // It announces itself before it is through starting, and a window mapped in between is never
    // shown. It manages windows once a probe window it was given shows; a probe that does not show
    // soon was mapped too early and is replaced.
    waitFor([&] {
        // Each attempt makes a new 10×10 probe and waits up to 0.5 s for it to become viewable;
        // the outer wait retries for up to its 10 s default.
        xcb_window_t probe = xcb_generate_id(connection_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection_, probe);
        bool shown = waitFor(
            [&] {
                auto* a = xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, probe),
                                                          nullptr);
                bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
                std::free(a);
                return viewable;
            },
            0.5);
        xcb_destroy_window(connection_, probe);
        // The round trip ensures the destroyed probe is gone before the next attempt or the first
        // test.
        sync();
        return shown;
    });
}

XServer::~XServer() { stop(); }

void XServer::stop() {
    // The window manager stops first while the server is still there, then our connection closes,
    // then the server gets SIGTERM.
    endProcess(windowManager_, SIGTERM);
    if (connection_) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    endProcess(server_, SIGTERM);
}

void XServer::kill() {
    // Immediate ends for both processes; the connection stays open until stop() runs, which the
    // destructor does.
    endProcess(server_, SIGKILL);
    endProcess(windowManager_, SIGKILL);
}

XServer& XServer::shared() {
    // A function-local static: made on first call, shared by every test in the process, destroyed
    // at exit.
    static XServer server;
    return server;
}

// The root window of the server's first screen.
xcb_window_t XServer::root() const { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }

void XServer::keyDown(std::uint8_t keycode) {
    xcb_test_fake_input(connection_, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void XServer::keyUp(std::uint8_t keycode) {
    xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

// Held keys go down in order and up in reverse: tapKeycode(38, {50, 37}) presses 50, 37, 38 and
// releases 38, 37, 50.
void XServer::tapKeycode(std::uint8_t keycode, const std::vector<std::uint8_t>& held) {
    for (auto k : held) keyDown(k);
    keyDown(keycode);
    keyUp(keycode);
    for (auto it = held.rbegin(); it != held.rend(); ++it) keyUp(*it);
    sync();
}

void XServer::movePointer(int x, int y) {
    // With the root as the window, x and y are absolute screen coordinates.
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(), static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
    sync();
}

void XServer::click(int x, int y, int button) {
    movePointer(x, y);
    auto detail = static_cast<std::uint8_t>(button);
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

// get_input_focus serves as a round trip: the reply is freed unread, and all earlier requests have
// been handled once it arrives.
void XServer::sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

xcb_window_t XServer::focus() {
    auto* reply = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    xcb_window_t window = reply ? reply->focus : XCB_NONE;
    std::free(reply);
    return window;
}

xcb_window_t XServer::activeWindow() {
    xcb_atom_t active = intern(connection_, "_NET_ACTIVE_WINDOW");
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root(), active, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t window = XCB_NONE;
    // Only a 32-bit property of exactly 4 bytes, one window id, is read; anything else gives
    // XCB_NONE.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        window = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return window;
}

// True when the focused window is the active window or one of its descendants, found by walking
// parents up to 32 levels or until the root.
bool XServer::focusSettled() {
    xcb_window_t active = activeWindow();
    if (active == XCB_NONE) return false;
    xcb_window_t window = focus();
    for (int depth = 0; depth < 32 && window != XCB_NONE && window != root(); ++depth) {
        if (window == active) return true;
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        if (!tree) return false;
        window = tree->parent;
        std::free(tree);
    }
    return false;
}

platform::ImagePtr XServer::capture(int x, int y, int width, int height) {
    auto* reply =
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root(), static_cast<std::int16_t>(x),
                                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                                          static_cast<std::uint16_t>(height), ~0u),
                            nullptr);
    if (!reply) return nullptr;
    // A 24-bit TrueColor screen gives 32-bit pixels in the server's byte order, as Cairo's RGB24.
    auto image = platform::Image::withSize({static_cast<double>(width), static_cast<double>(height)}, 1.0);
    // The Cairo surface is written directly, hence the flush before and the mark_dirty after.
    cairo_surface_t* surface = image->surface();
    cairo_surface_flush(surface);
    unsigned char* target = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const std::uint8_t* source = xcb_get_image_data(reply);
    auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply));
    for (int row = 0; row < height; ++row) {
        // Source rows are taken as tightly packed, width × 4 bytes (e.g. 400 for width 100), while
        // target rows advance by Cairo's stride.
        std::size_t offset = static_cast<std::size_t>(row) * static_cast<std::size_t>(width) * 4;
        // A reply shorter than expected ends the copy, leaving the remaining rows as the new image
        // had them.
        if (offset + static_cast<std::size_t>(width) * 4 > length) break;
        std::memcpy(target + row * stride, source + offset, static_cast<std::size_t>(width) * 4);
        // Opaque: the screen has no alpha.
        for (int col = 0; col < width; ++col) target[row * stride + col * 4 + 3] = 0xff;
    }
    cairo_surface_mark_dirty(surface);
    std::free(reply);
    return image;
}

std::vector<std::pair<xcb_window_t, std::string>> XServer::windowTitles() {
    // _NET_CLIENT_LIST is the window manager's list of managed windows; up to 1024 ids are read.
    xcb_atom_t clients = intern(connection_, "_NET_CLIENT_LIST");
    xcb_atom_t name = intern(connection_, "_NET_WM_NAME");
    xcb_atom_t utf8 = intern(connection_, "UTF8_STRING");
    auto* list = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root(), clients, XCB_ATOM_WINDOW, 0, 1024), nullptr);
    if (!list) return {};
    std::vector<std::pair<xcb_window_t, std::string>> titles;
    auto* windows = static_cast<xcb_window_t*>(xcb_get_property_value(list));
    int count = xcb_get_property_value_length(list) / 4;
    for (int i = 0; i < count; ++i) {
        // _NET_WM_NAME as UTF8_STRING is tried first, then WM_NAME as STRING; a window with
        // neither title is left out.
        for (xcb_atom_t property : {name, xcb_atom_t{XCB_ATOM_WM_NAME}}) {
            auto* reply =
                xcb_get_property_reply(connection_,
                                       xcb_get_property(connection_, 0, windows[i], property,
                                                        property == name ? utf8 : xcb_atom_t{XCB_ATOM_STRING}, 0, 1024),
                                       nullptr);
            if (!reply) continue;
            bool named = xcb_get_property_value_length(reply) > 0;
            if (named)
                titles.emplace_back(windows[i],
                                    std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                                                static_cast<std::size_t>(xcb_get_property_value_length(reply))));
            std::free(reply);
            if (named) break;
        }
    }
    std::free(list);
    return titles;
}

std::optional<xcb_window_t> XServer::windowTitled(const std::string& title) {
    // The first window in client-list order whose title matches exactly.
    for (const auto& [window, text] : windowTitles())
        if (text == title) return window;
    return std::nullopt;
}

std::optional<XServer::Rect> XServer::geometry(xcb_window_t window) {
    auto* g = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (!g) return std::nullopt;
    // Translation to root coordinates gives the window's place on screen; without a reply the
    // position is 0, 0.
    auto* t = xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, window, root(), 0, 0),
                                              nullptr);
    Rect rect{t ? t->dst_x : 0, t ? t->dst_y : 0, g->width, g->height};
    std::free(g);
    std::free(t);
    return rect;
}

bool XServer::setLayout(const std::string& layout) {
    // Waits for setxkbmap to finish; true only when it exits with status 0.
    pid_t pid = spawn({"setxkbmap", "-display", display_, layout});
    if (pid <= 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

XDesktopScope::XDesktopScope(XServer& server)
    : display_("DISPLAY", server.display()), desktop_("XQ_DESKTOP", std::string("x11")) {
    platform::Window::closeAll();
    platform::selectDesktopBackendForTesting(platform::DesktopBackend::X11);
}

XDesktopScope::~XDesktopScope() {
    // Pending run loop work runs before the backend goes back to Simulated.
    platform::Window::closeAll();
    platform::RunLoop::main().runPending();
    platform::selectDesktopBackendForTesting(platform::DesktopBackend::Simulated);
}

}  // namespace xqtest

namespace xqtest {

// A separate connection with its own 300×200 white window at 100, 100, selecting key and focus
// events; there is no error check on the connection.
OtherApplication::OtherApplication(const std::string& display, const std::string& wmClass) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t values[] = {
        screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 100, 100, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    // "instance\0Class\0"
    std::string classes = wmClass + '\0' + wmClass + '\0';
    // Format 8, and the length counts both NULs: "ab" is sent as "ab\0ab\0", 6 bytes.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(classes.size()), classes.data());
    const char* pidName = "_NET_WM_PID";
    auto* atom = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(pidName)), pidName),
        nullptr);
    if (atom) {
        // The window is tagged with the parent process's id, not this process's.
        const std::uint32_t pid = static_cast<std::uint32_t>(getppid());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
        std::free(atom);
    }
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
}

OtherApplication::~OtherApplication() { xcb_disconnect(connection_); }

// Drains every event queued so far and keeps the keycodes of key presses in order; bit 0x80 marks
// an event sent by SendEvent, and *synthesised is only ever set to true, so the caller initialises
// it.
std::vector<std::uint8_t> OtherApplication::presses(bool* synthesised) {
    // A round trip: everything the server sent before it has arrived.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    std::vector<std::uint8_t> keys;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
            keys.push_back(reinterpret_cast<xcb_key_press_event_t*>(event)->detail);
            if (synthesised && (event->response_type & 0x80)) *synthesised = true;
        }
        std::free(event);
    }
    return keys;
}

std::vector<std::uint8_t> OtherApplication::pressesOf(std::uint8_t keycode, bool* synthesised) {
    auto all = presses(synthesised);
    // Only presses of `keycode` remain, in the order they arrived.
    std::erase_if(all, [keycode](std::uint8_t key) { return key != keycode; });
    return all;
}

}  // namespace xqtest

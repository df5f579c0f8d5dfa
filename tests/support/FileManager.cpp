#include "support/FileManager.h"

#include <atspi/atspi-constants.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string_view>
#include <thread>

extern char** environ;

namespace xqtest {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";
// The desktop's system-wide folders as a login has them (a test's TempHome points them into itself).
constexpr const char* kSystemDataDirs = "/usr/local/share:/usr/share";
constexpr const char* kSystemConfigDirs = "/etc/xdg";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";

// X key codes (evdev + 8) of the keys the fixture presses.
constexpr std::uint8_t kControl = 37, kKeyA = 38, kKeyL = 46, kKey2 = 11, kF2 = 68, kEscape = 9;

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
struct MessageReleaser {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageReleaser>;

// Real-time wait for a condition about other processes: there is nothing of ours to advance.
bool waitFor(const std::function<bool()>& condition, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

std::string makeFolder(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return {};
    return buffer.data();
}

// Starts `argv` in a process group of its own (so whatever it starts ends with it), with the
// environment changed by `changes` (a value of nullopt removes the variable), its output to `log`.
pid_t spawnGroup(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& changes,
                 const std::string& log) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (!changes.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value) envStrings.push_back(name + "=" + *value);
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = endingWithTheTest(argv);
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends the process group of `pid` and reaps `pid`.
void endGroup(pid_t& pid, int signal) {
    if (pid <= 0) return;
    ::kill(-pid, SIGCONT);
    ::kill(-pid, signal);
    bool gone = waitFor([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 10.0);
    if (!gone) {
        ::kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // What it started in the group goes too.
    ::kill(-pid, SIGKILL);
    pid = -1;
}

Bus sessionBus() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return nullptr;
    Bus owned(bus);
    sd_bus_set_method_call_timeout(bus, 5'000'000);
    return owned;
}

Bus busAt(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    Bus owned(bus);
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0)
        return nullptr;
    sd_bus_set_method_call_timeout(bus, 5'000'000);
    return owned;
}

std::string busAddress() {
    Bus bus = sessionBus();
    if (!bus) return {};
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::string address;
    if (sd_bus_call_method(bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", &error, &reply,
                           "") >= 0) {
        const char* text = nullptr;
        if (sd_bus_message_read(reply, "s", &text) >= 0 && text) address = text;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return address;
}

}  // namespace

// ---- the accessibility bus -------------------------------------------------------------------------

std::string AccessibilityBus::missing() {
    return missingPackages({{kLauncher, "at-spi2-core"}, {"/usr/libexec/at-spi2-registryd", "at-spi2-core"}});
}

AccessibilityBus::AccessibilityBus(bool enabled) {
    folder_ = makeFolder("xqa11y");
    if (folder_.empty()) return;
    ::chmod(folder_.c_str(), 0700);
    // No DISPLAY: the launcher then leaves the X server's root window alone (other tests share it),
    // and the bus's socket lies in our folder.
    launcher_ = spawnGroup({kLauncher, "--launch-immediately", enabled ? "--a11y=1" : "--a11y=0"},
                           {{"DISPLAY", std::nullopt},
                            {"AT_SPI_BUS_ADDRESS", std::nullopt},
                            {"XDG_RUNTIME_DIR", folder_},
                            // The system's schemas and service files, whatever a test's scratch home
                            // made of the desktop's folders.
                            {"XDG_DATA_DIRS", std::string(kSystemDataDirs)},
                            {"XDG_CONFIG_DIRS", std::string(kSystemConfigDirs)},
                            {"GSETTINGS_BACKEND", std::string("memory")}},
                           folder_ + "/launcher.log");
    if (launcher_ <= 0) return;
    std::string address;
    waitFor(
        [&] {
            address = busAddress();
            return !address.empty();
        },
        30.0);
    // The registry answers on it once the bus has started it.
    bool answers = !address.empty() && waitFor(
                                           [&] {
                                               Bus bus = busAt(address);
                                               if (!bus) return false;
                                               sd_bus_message* reply = nullptr;
                                               int r =
                                                   sd_bus_call_method(bus.get(), "org.a11y.atspi.Registry", kRootPath,
                                                                      kAccessible, "GetChildren", nullptr, &reply, "");
                                               sd_bus_message_unref(reply);
                                               return r >= 0;
                                           },
                                           30.0);
    if (answers) address_ = address;
}

AccessibilityBus::~AccessibilityBus() {
    stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

void AccessibilityBus::stop() {
    endGroup(launcher_, SIGTERM);
    // The bus is gone once it takes no connection: a client of it (the code under test) has then
    // seen it close, and the next test's bus is not mistaken for it.
    if (!address_.empty()) waitFor([&] { return busAt(address_) == nullptr; }, 10.0);
}

bool AccessibilityBus::setEnabled(bool enabled) {
    Bus bus = sessionBus();
    if (!bus) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_set_property(bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled", &error, "b",
                                static_cast<int>(enabled));
    sd_bus_error_free(&error);
    return r >= 0;
}

void AccessibilityBus::pause(bool paused) {
    if (launcher_ > 0) ::kill(launcher_, paused ? SIGSTOP : SIGCONT);
}

// ---- reading the accessibility tree ----------------------------------------------------------------

// An element of another application's tree: its bus name and object path.
struct Node {
    std::string bus, path;
};

struct FileManager::Tree {
    Bus bus;
    std::string application;  // the file manager's name on the accessibility bus

    explicit Tree(const std::string& address) : bus(busAt(address)) {}

    Message call(const Node& node, const char* interface, const char* member, const char* types = "", ...) {
        sd_bus_message* request = nullptr;
        if (sd_bus_message_new_method_call(bus.get(), &request, node.bus.c_str(), node.path.c_str(), interface,
                                           member) < 0)
            return nullptr;
        Message owned(request);
        va_list arguments;
        va_start(arguments, types);
        int r = sd_bus_message_appendv(request, types, arguments);
        va_end(arguments);
        if (r < 0) return nullptr;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call(bus.get(), request, 0, nullptr, &reply) < 0) return nullptr;
        return Message(reply);
    }

    std::optional<std::string> applicationOf(pid_t pid) {
        auto reply = call({"org.a11y.atspi.Registry", kRootPath}, kAccessible, "GetChildren");
        if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "(so)") < 0) return std::nullopt;
        const char* name = nullptr;
        const char* path = nullptr;
        while (sd_bus_message_read(reply.get(), "(so)", &name, &path) > 0) {
            auto owner = call({"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                              "GetConnectionUnixProcessID", "s", name);
            std::uint32_t process = 0;
            if (owner && sd_bus_message_read(owner.get(), "u", &process) >= 0 && static_cast<pid_t>(process) == pid)
                return std::string(name);
        }
        return std::nullopt;
    }

    Node root() const { return {application, kRootPath}; }

    std::vector<Node> children(const Node& node, int limit) {
        std::vector<Node> found;
        auto reply = call(node, kAccessible, "GetChildren");
        if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "(so)") < 0) return found;
        const char* name = nullptr;
        const char* path = nullptr;
        while (static_cast<int>(found.size()) < limit && sd_bus_message_read(reply.get(), "(so)", &name, &path) > 0)
            found.push_back({name, path});
        return found;
    }

    int childCount(const Node& node) {
        std::int32_t count = 0;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_get_property_trivial(bus.get(), node.bus.c_str(), node.path.c_str(), kAccessible, "ChildCount", &error,
                                    'i', &count);
        sd_bus_error_free(&error);
        return count;
    }

    std::optional<Node> childAt(const Node& node, int index) {
        auto reply = call(node, kAccessible, "GetChildAtIndex", "i", index);
        const char* name = nullptr;
        const char* path = nullptr;
        if (!reply || sd_bus_message_read(reply.get(), "(so)", &name, &path) < 0) return std::nullopt;
        return Node{name, path};
    }

    unsigned role(const Node& node) {
        auto reply = call(node, kAccessible, "GetRole");
        std::uint32_t role = 0;
        if (reply) sd_bus_message_read(reply.get(), "u", &role);
        return role;
    }

    std::uint64_t states(const Node& node) {
        auto reply = call(node, kAccessible, "GetState");
        std::uint32_t low = 0, high = 0;
        if (reply) sd_bus_message_read(reply.get(), "au", 2, &low, &high);
        return std::uint64_t{high} << 32 | low;
    }
    bool has(const Node& node, AtspiStateType state) { return states(node) >> state & 1; }

    std::string name(const Node& node) {
        char* text = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_get_property_string(bus.get(), node.bus.c_str(), node.path.c_str(), kAccessible, "Name", &error, &text);
        sd_bus_error_free(&error);
        std::string result = text ? text : "";
        std::free(text);
        return result;
    }

    std::string text(const Node& node) {
        auto reply = call(node, "org.a11y.atspi.Text", "GetText", "ii", 0, -1);
        const char* text = nullptr;
        if (reply && sd_bus_message_read(reply.get(), "s", &text) >= 0 && text) return text;
        return {};
    }

    // Where the element is on the screen; none when it has no place there.
    std::optional<XServer::Rect> extents(const Node& node) {
        auto reply = call(node, "org.a11y.atspi.Component", "GetExtents", "u", 0u);
        XServer::Rect rect;
        if (!reply || sd_bus_message_read(reply.get(), "(iiii)", &rect.x, &rect.y, &rect.width, &rect.height) < 0)
            return std::nullopt;
        // No place on the screen (yet): an empty one, or the lowest coordinates there are, where GTK puts
        // an object it has not laid out (a row of a view still measuring thousands).
        if (rect.width <= 0 || rect.height <= 0 || rect.x == std::numeric_limits<std::int32_t>::min() ||
            rect.y == std::numeric_limits<std::int32_t>::min())
            return std::nullopt;
        return rect;
    }

    // The element of `node` at a point of the screen.
    std::optional<Node> at(const Node& node, int x, int y) {
        auto reply = call(node, "org.a11y.atspi.Component", "GetAccessibleAtPoint", "iiu", x, y, 0u);
        const char* name = nullptr;
        const char* path = nullptr;
        if (!reply || sd_bus_message_read(reply.get(), "(so)", &name, &path) <= 0 ||
            std::string_view(path) == "/org/a11y/atspi/null")
            return std::nullopt;
        return Node{name, path};
    }

    // The application's active window.
    std::optional<Node> activeWindow() {
        for (const auto& window : children(root(), 64))
            if (has(window, ATSPI_STATE_ACTIVE)) return window;
        return std::nullopt;
    }

    // The views of items in `window` (their contents not read), and the deepest focused element.
    void walk(const Node& node, int depth, std::vector<Node>& views, std::optional<Node>& focused) {
        if (depth > 40) return;
        unsigned r = role(node);
        if (r == ATSPI_ROLE_MENU_BAR || r == ATSPI_ROLE_MENU) return;
        // The first that says so is the widget with the keyboard; a view's cursor item may say so too.
        if (!focused && has(node, ATSPI_STATE_FOCUSED)) focused = node;
        bool view = r == ATSPI_ROLE_TABLE || r == ATSPI_ROLE_LAYERED_PANE || r == ATSPI_ROLE_TREE_TABLE;
        if (view) views.push_back(node);
        // A view's items are many: only its first ones may hold the focus.
        for (const auto& child : view ? firstChildren(node, 64) : children(node, 256))
            walk(child, depth + 1, views, focused);
    }

    std::vector<Node> firstChildren(const Node& node, int limit) {
        std::vector<Node> found;
        int count = std::min(childCount(node), limit);
        for (int i = 0; i < count; ++i)
            if (auto child = childAt(node, i)) found.push_back(*child);
        return found;
    }

    // The active window's first shown editable field: its location bar.
    std::optional<Node> locationField() {
        auto window = activeWindow();
        if (!window) return std::nullopt;
        return findField(*window, 0);
    }
    std::optional<Node> findField(const Node& node, int depth) {
        if (depth > 40) return std::nullopt;
        unsigned r = role(node);
        if (r == ATSPI_ROLE_MENU_BAR || r == ATSPI_ROLE_MENU || r == ATSPI_ROLE_TABLE || r == ATSPI_ROLE_LAYERED_PANE)
            return std::nullopt;
        std::uint64_t s = states(node);
        if ((r == ATSPI_ROLE_TEXT || r == ATSPI_ROLE_ENTRY) && (s >> ATSPI_STATE_EDITABLE & 1) &&
            (s >> ATSPI_STATE_SHOWING & 1))
            return node;
        for (const auto& child : children(node, 256))
            if (auto found = findField(child, depth + 1)) return found;
        return std::nullopt;
    }

    // The view of the folder's items: the largest view of the active window.
    std::optional<Node> fileView() {
        auto window = activeWindow();
        if (!window) return std::nullopt;
        std::vector<Node> views;
        std::optional<Node> focused;
        walk(*window, 0, views, focused);
        std::optional<Node> best;
        long bestArea = -1;
        for (const auto& view : views) {
            auto e = extents(view);
            long area = e ? long{e->width} * e->height : 0;
            if (area > bestArea) {
                best = view;
                bestArea = area;
            }
        }
        return best;
    }

    // How many items the view shows: a list's rows, an icon view's children.
    int itemCount(const Node& view) {
        if (role(view) == ATSPI_ROLE_TABLE) {
            std::int32_t rows = 0;
            sd_bus_error error = SD_BUS_ERROR_NULL;
            sd_bus_get_property_trivial(bus.get(), view.bus.c_str(), view.path.c_str(), "org.a11y.atspi.Table", "NRows",
                                        &error, 'i', &rows);
            sd_bus_error_free(&error);
            return rows;
        }
        return childCount(view);
    }

    // How many items the view has selected: a list's rows, an icon view's children.
    int selectedCount(const Node& view) {
        bool table = role(view) == ATSPI_ROLE_TABLE;
        std::int32_t count = 0;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_get_property_trivial(bus.get(), view.bus.c_str(), view.path.c_str(),
                                    table ? "org.a11y.atspi.Table" : "org.a11y.atspi.Selection",
                                    table ? "NSelectedRows" : "NSelectedChildren", &error, 'i', &count);
        sd_bus_error_free(&error);
        return count;
    }

    // The items the view shows among its first `limit` children, by name: an icon's text, or the
    // name of a row's cell (or of the name part of a cell).
    std::map<std::string, Node> items(const Node& view, int limit) {
        std::map<std::string, Node> found;
        for (const auto& child : firstChildren(view, limit)) {
            unsigned r = role(child);
            if (r == ATSPI_ROLE_ICON) {
                found.emplace(text(child), child);
            } else if (r == ATSPI_ROLE_TABLE_CELL) {
                std::string n = name(child);
                if (!n.empty()) found.emplace(n, child);
                for (const auto& part : firstChildren(child, 8)) {
                    std::string p = name(part);
                    if (!p.empty()) found.emplace(p, part);
                }
            }
        }
        return found;
    }
};

// ---- the file manager ----------------------------------------------------------------------------

const char* FileManager::program(Kind kind) { return kind == Kind::PCManFM ? "pcmanfm" : "thunar"; }

std::string FileManager::missing(Kind kind) {
    if (kind == Kind::Thunar) return missingPackages({{"thunar", "thunar"}});
    // GTK 2 reaches AT-SPI only through two modules, neither of which GTK 2 itself depends on.
    return missingPackages({{"pcmanfm", "pcmanfm"},
                            {"/usr/lib/*/gtk-2.0/modules/libgail.so", "libgail-common"},
                            {"/usr/lib/*/gtk-2.0/modules/libatk-bridge.so", "libatk-adaptor"}});
}

FileManager::FileManager(Kind kind, const std::string& folder, View view, const AccessibilityBus& accessibility,
                         XServer& server)
    : server_(server), kind_(kind), view_(view), folder_(folder) {
    if (failure_ = missing(kind); !failure_.empty()) return;
    if (!accessibility.running()) {
        failure_ = "no accessibility bus";
        return;
    }
    if (!server.running()) {
        failure_ = "no X server";
        return;
    }
    home_ = makeFolder("xqfm");
    std::string config = home_ + "/.config", data = home_ + "/.local/share", runtime = home_ + "/run";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    // Every file type it might open goes to a recorder, never to its "choose application" dialog
    // (which would start the file manager again and again).
    writeFile(data + "/applications/xq-recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\n"
              "Exec=/bin/sh -c 'printf \"%s\\\\n\" \"$@\" >> \"$HOME/opened\"' sh %F\n"
              "MimeType=application/zip;application/x-zerosize;text/plain;application/octet-stream;"
              "application/x-compressed-tar;application/x-tar;application/gzip;application/x-7z-compressed;"
              "application/vnd.rar;application/x-rar;\nNoDisplay=true\n");
    std::string defaults = "[Default Applications]\n";
    for (const char* type : {"application/zip", "application/x-zerosize", "text/plain", "application/octet-stream",
                             "application/x-compressed-tar", "application/x-tar", "application/gzip",
                             "application/x-7z-compressed", "application/vnd.rar", "application/x-rar"})
        defaults += std::string(type) + "=xq-recorder.desktop\n";
    writeFile(config + "/mimeapps.list", defaults);
    // Two clicks on one item are never a double click (which would open it): the tests click an item
    // to unselect it and again to select it, quicker than a person does.
    writeFile(home_ + "/.gtkrc-2.0", "gtk-double-click-time = 1\ngtk-double-click-distance = 0\n");
    writeFile(config + "/gtk-3.0/settings.ini", "[Settings]\ngtk-double-click-time=1\ngtk-double-click-distance=0\n");
    std::vector<std::string> argv;
    std::map<std::string, std::optional<std::string>> env = {
        {"HOME", home_},
        {"XDG_CONFIG_HOME", config},
        {"XDG_DATA_HOME", data},
        {"XDG_CACHE_HOME", home_ + "/.cache"},
        {"XDG_RUNTIME_DIR", runtime},
        {"XDG_DATA_DIRS", std::string(kSystemDataDirs)},
        {"XDG_CONFIG_DIRS", std::string(kSystemConfigDirs)},
        {"DISPLAY", server.display()},
        {"AT_SPI_BUS_ADDRESS", accessibility.address()},
        {"NO_AT_BRIDGE", std::nullopt},
        // GTK 2 joins the accessibility bus only through these modules.
        {"GTK_MODULES", std::string("gail:atk-bridge")},
        {"GNOME_ACCESSIBILITY", std::string("1")},
        // Local files only: no gvfs, no volume monitor, no settings daemon.
        {"GIO_USE_VFS", std::string("local")},
        {"GIO_USE_VOLUME_MONITOR", std::string("unix")},
        {"GSETTINGS_BACKEND", std::string("memory")},
        {"LANG", std::string("C.UTF-8")},
        {"LC_ALL", std::string("C.UTF-8")},
    };
    if (kind == Kind::PCManFM) {
        // No desktop, no mounting; the view asked for, in a window large enough for the tests' items.
        writeFile(config + "/pcmanfm/default/pcmanfm.conf",
                  std::string("[config]\nbm_open_method=0\n\n[volume]\nmount_on_startup=0\nmount_removable=0\n"
                              "autorun=0\n\n[ui]\nalways_show_tabs=0\nwin_width=1000\nwin_height=700\n"
                              "splitter_pos=150\nside_pane_mode=places\npathbar_mode_buttons=0\nview_mode=") +
                      (view == View::List ? "list" : "icon") + "\nshow_hidden=0\nsort=name;ascending;\n");
        writeFile(config + "/libfm/libfm.conf",
                  "[config]\nsingle_click=0\nthumbnail_local=0\nshow_internal_volumes=0\n");
        argv = {"pcmanfm", "--no-desktop", folder};
    } else {
        argv = {"thunar", folder};
    }
    pid_ = spawnGroup(argv, env, home_ + "/filemanager.log");
    if (pid_ <= 0) {
        failure_ = std::string("cannot start ") + program(kind);
        return;
    }
    tree_ = std::make_unique<Tree>(accessibility.address());
    // Its window on the X server.
    xcb_connection_t* c = server.connection();
    auto atom = [&](const char* name) {
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        xcb_atom_t a = reply ? reply->atom : 0;
        std::free(reply);
        return a;
    };
    xcb_atom_t clients = atom("_NET_CLIENT_LIST"), wmPid = atom("_NET_WM_PID");
    bool shown = waitUntil([&] {
        auto* list = xcb_get_property_reply(c, xcb_get_property(c, 0, server.root(), clients, XCB_ATOM_WINDOW, 0, 1024),
                                            nullptr);
        if (!list) return false;
        auto* windows = static_cast<xcb_window_t*>(xcb_get_property_value(list));
        int count = xcb_get_property_value_length(list) / 4;
        for (int i = 0; i < count && !window_; ++i) {
            auto* owner =
                xcb_get_property_reply(c, xcb_get_property(c, 0, windows[i], wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            if (owner && xcb_get_property_value_length(owner) == 4 &&
                static_cast<pid_t>(*static_cast<std::uint32_t*>(xcb_get_property_value(owner))) == pid_)
                window_ = windows[i];
            std::free(owner);
        }
        std::free(list);
        return window_ != 0;
    });
    if (!shown) {
        failure_ = std::string(program(kind)) + " showed no window; it said:\n" +
                   readFile(home_ + "/filemanager.log").value_or("(nothing)").substr(0, 4000);
        return;
    }
    bool onBus = waitUntil([&] {
        if (!tree_->bus) return false;
        auto name = tree_->applicationOf(pid_);
        if (name) tree_->application = *name;
        return name.has_value() && tree_->activeWindow().has_value();
    });
    if (!onBus) {
        failure_ = std::string(program(kind)) + " did not join the accessibility bus";
        return;
    }
    // Thunar keeps its view in settings only its settings daemon reads: the list view is chosen as
    // a user does, with Ctrl+2.
    if (kind == Kind::Thunar && view == View::List) server.tapKeycode(kKey2, {kControl});
    // The view shows the folder's items (an empty folder, or a view that shows nothing to AT-SPI,
    // shows none: then the view itself is enough).
    bool hasItems = !fs::is_empty(folder);
    bool showsItems = !(kind == Kind::Thunar && view == View::Icons);
    bool loaded = waitUntil([&] {
        auto v = tree_->fileView();
        if (!v) return false;
        if (kind == Kind::Thunar && view == View::List && tree_->role(*v) != ATSPI_ROLE_TABLE) return false;
        if (!hasItems || !showsItems) return true;
        // Every entry is shown: a large folder is read in parts, and the rows move meanwhile.
        auto entries = std::distance(fs::directory_iterator(folder), fs::directory_iterator{});
        return tree_->itemCount(*v) >= entries && !tree_->items(*v, 16).empty();
    });
    if (!loaded) {
        failure_ = std::string(program(kind)) + " showed no items of " + folder;
        return;
    }
    ready_ = true;
}

FileManager::~FileManager() {
    end(SIGTERM);
    tree_.reset();
    if (!home_.empty()) {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
}

void FileManager::end(int signal) { endGroup(pid_, signal); }

bool FileManager::waitUntil(const std::function<bool()>& condition, double seconds) {
    return waitFor(condition, seconds);
}

bool FileManager::select(const std::vector<std::string>& names) {
    if (!ready_ || names.empty()) return false;
    auto clickOn = [&](const Node& node, bool control) {
        // Once the view has given the item its place.
        std::optional<XServer::Rect> e;
        if (!waitUntil([&] { return (e = tree_->extents(node)).has_value(); }, 10.0)) return false;
        if (control) server_.keyDown(kControl);
        server_.click(e->x + e->width / 2, e->y + e->height / 2);
        if (control) server_.keyUp(kControl);
        server_.sync();
        return true;
    };
    // A view still laying itself out may move an item under the pointer, and a file manager slowed
    // down by a loaded machine may answer a question about its items late or not at all: the user
    // looks again and clicks again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto view = tree_->fileView();
        if (!view) continue;
        std::map<std::string, Node> items = tree_->items(*view, 4096);
        std::vector<Node> chosen, entries, others;
        for (const auto& name : names) {
            auto it = items.find(name);
            if (it == items.end()) break;
            chosen.push_back(it->second);
        }
        if (chosen.size() != names.size()) continue;
        for (const auto& [name, node] : items) {
            if (!fs::exists(fs::path(folder_) / name)) continue;  // a size or a date, not an entry
            entries.push_back(node);
            if (std::find(names.begin(), names.end(), name) == names.end()) others.push_back(node);
        }
        // A plain click on an item that is already selected keeps the others selected (it may start
        // a drag): what is selected is unselected first, one Ctrl+click each.
        for (const auto& node : entries)
            if (tree_->has(node, ATSPI_STATE_SELECTED)) clickOn(node, true);
        auto noneSelected = [&] {
            return std::none_of(entries.begin(), entries.end(),
                                [&](const Node& node) { return tree_->has(node, ATSPI_STATE_SELECTED); });
        };
        if (!waitUntil(noneSelected, 10.0)) continue;
        bool clicked = true;
        for (std::size_t i = 0; i < chosen.size() && clicked; ++i) clicked = clickOn(chosen[i], i > 0);
        // Exactly these: an item still selected from before says the last click is not handled yet
        // (the application may answer the accessibility bus before it handles the click).
        auto exactlyChosen = [&] {
            for (const auto& node : chosen)
                if (!tree_->has(node, ATSPI_STATE_SELECTED)) return false;
            for (const auto& node : others)
                if (tree_->has(node, ATSPI_STATE_SELECTED)) return false;
            return true;
        };
        if (clicked && waitUntil(exactlyChosen, 10.0)) return true;
    }
    return false;
}

bool FileManager::selectAll() {
    if (!ready_) return false;
    auto view = tree_->fileView();
    if (!view) return false;
    // A click on one item puts the keyboard in the view; Ctrl+A then selects the others too (in one
    // go: more than one selected tells). A file manager busy with thousands of items may move the item
    // under the click, give its rows new accessible objects, or drop the click or the key: the user
    // looks again and clicks or presses again. The item to click: the first of the view's items that
    // has its place on the screen, or else the one in the middle of the view (a view scrolled away from
    // its first items).
    auto target = [&]() -> std::optional<XServer::Rect> {
        for (const auto& [name, node] : tree_->items(*view, 64)) {
            if (!fs::exists(fs::path(folder_) / name)) continue;  // a size or a date, not an entry
            if (auto e = tree_->extents(node)) return e;
        }
        auto area = tree_->extents(*view);
        if (!area) return std::nullopt;
        auto middle = tree_->at(*view, area->x + area->width / 2, area->y + area->height / 2);
        return middle ? tree_->extents(*middle) : std::nullopt;
    };
    bool clicked = false;
    for (int attempt = 0; attempt < 4 && !clicked; ++attempt) {
        std::optional<XServer::Rect> e;
        if (!waitUntil([&] { return (e = target()).has_value(); }, 10.0)) continue;
        int x = e->x + e->width / 2, y = e->y + e->height / 2;
        server_.click(x, y);
        clicked = waitUntil(
            [&] {
                auto item = tree_->at(*view, x, y);
                return item && tree_->has(*item, ATSPI_STATE_SELECTED);
            },
            10.0);
    }
    if (!clicked) {
        std::fprintf(stderr, "selectAll: no click on an item of %s selected it\n", folder_.c_str());
        return false;
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
        server_.tapKeycode(kKeyA, {kControl});
        if (waitUntil([&] { return tree_->selectedCount(*view) >= 2; }, 10.0)) return true;
    }
    std::fprintf(stderr, "selectAll: Ctrl+A left %d selected in %s\n", tree_->selectedCount(*view), folder_.c_str());
    return false;
}

std::optional<unsigned> FileManager::focusedRole() {
    if (!tree_ || !tree_->bus) return std::nullopt;
    auto window = tree_->activeWindow();
    if (!window) return std::nullopt;
    std::vector<Node> views;
    std::optional<Node> focused;
    tree_->walk(*window, 0, views, focused);
    if (!focused) return std::nullopt;
    return tree_->role(*focused);
}

bool FileManager::focusLocationBar() {
    auto inField = [&] {
        auto role = focusedRole();
        return role && (*role == ATSPI_ROLE_TEXT || *role == ATSPI_ROLE_ENTRY);
    };
    // Ctrl+L, as a user types it; a view that keeps that key to itself (PCManFM's icon view) leaves a
    // click on the field.
    server_.tapKeycode(kKeyL, {kControl});
    if (waitUntil(inField, 3.0)) return true;
    auto field = tree_->locationField();
    auto e = field ? tree_->extents(*field) : std::nullopt;
    if (!e) return false;
    server_.click(e->x + e->width / 2, e->y + e->height / 2);
    return waitUntil(inField);
}

bool FileManager::startRename() {
    auto inField = [&] {
        auto role = focusedRole();
        return role && (*role == ATSPI_ROLE_TEXT || *role == ATSPI_ROLE_ENTRY);
    };
    // A file manager still busy with the click before may drop the key: the user presses it again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        server_.tapKeycode(kF2);
        if (waitUntil(inField, 10.0)) return true;
    }
    return false;
}

void FileManager::escape() { server_.tapKeycode(kEscape); }

bool FileManager::waitForViewFocus() {
    return waitUntil([&] {
        auto role = focusedRole();
        return role && (*role == ATSPI_ROLE_TABLE || *role == ATSPI_ROLE_TABLE_CELL || *role == ATSPI_ROLE_ICON ||
                        *role == ATSPI_ROLE_LAYERED_PANE || *role == ATSPI_ROLE_SCROLL_PANE);
    });
}

void FileManager::pause() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void FileManager::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void FileManager::kill() { end(SIGKILL); }

}  // namespace xqtest

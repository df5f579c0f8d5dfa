#include "platform/system/XAccessibility.h"

#include <limits.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/foundation/detail/BusConnection.h"
#include "platform/foundation/detail/SdBus.h"
#include "platform/runtime/Immortal.h"
#include "platform/system/detail/Atspi.h"

namespace platform {

using namespace atspi::functions;

namespace {

using Clock = std::chrono::steady_clock;

// The keyboard of the whole desktop waits while the agent decides: one question (all its requests
// together) gets this long, then it answers absent.
constexpr std::chrono::milliseconds kQuestionBudget{250};

// What another application may hand over, at most.
constexpr gint kMaxApplications = 512;
constexpr gint kMaxWindows = 64;
constexpr gint kMaxMatches = 32;
constexpr std::size_t kMaxItems = 100000;
constexpr gint kMaxColumns = 16;             // columns tried for the one that holds the items' names
constexpr gint kMaxCellParts = 8;            // parts of one cell (its icon, its name)
constexpr int kMaxAncestors = 12;            // steps up from the focused element to the view around it
constexpr long kMaxMessageBytes = 8L << 20;  // one message on the accessibility bus
constexpr std::size_t kMaxAddressBytes = 4096;
// libatspi hands work to the GLib main context, which nobody else runs: it is run dry after each
// question, a bounded number of steps.
constexpr int kMaxDrainSteps = 256;

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";

struct Unref {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;
using Object = Ref<AtspiAccessible>;

// The first `limit` + 1 bytes of a string libatspi handed over (one more than allowed, so an
// over-long one stays over-long), which is freed.
std::string take(gchar* text, std::size_t limit) {
    if (!text) return {};
    std::string result(text, strnlen(text, limit + 1));
    g_free(text);
    return result;
}

// A GArray that frees itself.
struct ArrayFree {
    void operator()(GArray* array) const {
        if (array) g_array_free(array, TRUE);
    }
};
using Array = std::unique_ptr<GArray, ArrayFree>;

// The address of the desktop's accessibility bus, when it answers and accessibility is on; asked of
// the session bus's org.a11y.Bus, with the same bound as every other request.
std::optional<std::string> accessibilityBusAddress() {
    auto connection = detail::BusConnection::shared();
    if (!connection) return std::nullopt;
    sd_bus* bus = connection->bus();
    constexpr std::uint64_t timeout = std::uint64_t{XAccessibility::kRequestTimeoutMilliseconds} * 1000;
    auto call = [&](const char* interface, const char* member, auto&& append) -> detail::SdBusMessagePtr {
        sd_bus_message* message = nullptr;
        if (sd_bus_message_new_method_call(bus, &message, kBusName, kBusPath, interface, member) < 0) return nullptr;
        detail::SdBusMessagePtr request(message);
        if (!append(message)) return nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = sd_bus_call(bus, message, timeout, &error, &reply);
        sd_bus_error_free(&error);
        return detail::SdBusMessagePtr(r >= 0 ? reply : nullptr);
    };
    std::optional<std::string> address;
    if (auto reply = call("org.a11y.Bus", "GetAddress", [](sd_bus_message*) { return true; })) {
        const char* text = nullptr;
        if (sd_bus_message_read(reply.get(), "s", &text) >= 0 && text && *text && std::strlen(text) <= kMaxAddressBytes)
            address = text;
    }
    bool enabled = false;
    if (address) {
        auto reply = call("org.freedesktop.DBus.Properties", "Get", [](sd_bus_message* m) {
            return sd_bus_message_append(m, "ss", "org.a11y.Status", "IsEnabled") >= 0;
        });
        int value = 0;
        enabled = reply && sd_bus_message_read(reply.get(), "v", "b", &value) >= 0 && value;
    }
    connection->afterUse();
    if (!enabled) return std::nullopt;
    return address;
}

bool contains(AtspiStateSet* states, AtspiStateType state) { return states && atspi_state_set_contains(states, state); }

// One question's time and fate: each request gets what is left of the budget (at most
// kRequestTimeoutMilliseconds) as libatspi's time-out, and the first failed request fails the
// question: a stopped application costs one time-out, a dying one a few refused requests.
struct Question {
    Clock::time_point end = Clock::now() + kQuestionBudget;
    bool failed = false;
    bool usedLibrary = false;

    ~Question() {
        if (!usedLibrary) return;
        // What libatspi left for the GLib main context (signals it put off) is handled now, not
        // kept for a loop that never runs; its own requests meanwhile get a short bound.
        atspi_set_timeout(10, 10);
        for (int step = 0; step < kMaxDrainSteps && g_main_context_iteration(nullptr, FALSE); ++step) {
        }
    }

    bool arm() {
        if (failed) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            failed = true;
            return false;
        }
        auto timeout = static_cast<gint>(std::min<long long>(left, XAccessibility::kRequestTimeoutMilliseconds));
        atspi_set_timeout(timeout, timeout);
        return true;
    }

    // One request that reports its errors through a GError.
    template <class Request>
    auto ask(Request request) -> std::optional<decltype(request(static_cast<GError**>(nullptr)))> {
        if (!arm()) return std::nullopt;
        GError* error = nullptr;
        auto result = request(&error);
        if (error) {
            g_error_free(error);
            failed = true;
            return std::nullopt;
        }
        return result;
    }

    // One request that reports no error (interfaces, states): bounded by the time all the same.
    template <class Request>
    auto quietly(Request request) -> std::optional<decltype(request())> {
        if (!arm()) return std::nullopt;
        return request();
    }

    Object child(AtspiAccessible* parent, gint index) {
        auto c = ask([&](GError** e) { return atspi_accessible_get_child_at_index(parent, index, e); });
        return Object(c.value_or(nullptr));
    }
    std::optional<gint> childCount(AtspiAccessible* object) {
        return ask([&](GError** e) { return atspi_accessible_get_child_count(object, e); });
    }
    std::optional<AtspiRole> role(AtspiAccessible* object) {
        return ask([&](GError** e) { return atspi_accessible_get_role(object, e); });
    }
    std::string name(AtspiAccessible* object, std::size_t limit) {
        auto n = ask([&](GError** e) { return atspi_accessible_get_name(object, e); });
        return take(n.value_or(nullptr), limit);
    }
    Ref<AtspiStateSet> states(AtspiAccessible* object) {
        auto s = quietly([&] { return atspi_accessible_get_state_set(object); });
        return Ref<AtspiStateSet>(s.value_or(nullptr));
    }
    // The text of an element that shows some, its first `limit` characters.
    std::string text(AtspiAccessible* object, std::size_t limit) {
        Ref<AtspiText> text(quietly([&] { return atspi_accessible_get_text_iface(object); }).value_or(nullptr));
        if (!text) return {};
        auto t = ask([&](GError** e) { return atspi_text_get_text(text.get(), 0, static_cast<gint>(limit + 1), e); });
        return take(t.value_or(nullptr), limit);
    }
    // The elements below `root` (itself included) that match `rule`, in the tree's order.
    std::vector<Object> matches(AtspiAccessible* root, AtspiMatchRule* rule) {
        std::vector<Object> found;
        Ref<AtspiCollection> collection(
            quietly([&] { return atspi_accessible_get_collection_iface(root); }).value_or(nullptr));
        if (!collection || !rule) return found;
        auto array = ask([&](GError** e) {
            return atspi_collection_get_matches(collection.get(), rule, ATSPI_Collection_SORT_ORDER_CANONICAL,
                                                kMaxMatches, TRUE, e);
        });
        Array owned(array.value_or(nullptr));
        if (!owned) return found;
        for (guint i = 0; i < owned->len; ++i) {
            Object object(g_array_index(owned.get(), AtspiAccessible*, i));
            if (object && found.size() < static_cast<std::size_t>(kMaxMatches)) found.push_back(std::move(object));
        }
        return found;
    }
};

Ref<AtspiMatchRule> stateRule(AtspiStateType state) {
    Array states(g_array_new(FALSE, FALSE, sizeof(AtspiStateType)));
    g_array_append_vals(states.get(), &state, 1);
    Ref<AtspiStateSet> set(atspi_state_set_new(states.get()));
    return Ref<AtspiMatchRule>(atspi_match_rule_new(set.get(), ATSPI_Collection_MATCH_ALL, nullptr,
                                                    ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE,
                                                    nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
}

Ref<AtspiMatchRule> roleRule(std::initializer_list<AtspiRole> wanted) {
    Array roles(g_array_new(FALSE, FALSE, sizeof(AtspiRole)));
    for (AtspiRole role : wanted) g_array_append_vals(roles.get(), &role, 1);
    return Ref<AtspiMatchRule>(
        atspi_match_rule_new(nullptr, ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, roles.get(),
                             ATSPI_Collection_MATCH_ANY, nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
}

// The application of process `pid` on the accessibility bus.
Object application(Question& q, pid_t pid) {
    Object desktop(q.quietly([] { return atspi_get_desktop(0); }).value_or(nullptr));
    if (!desktop) return nullptr;
    gint count = std::min(q.childCount(desktop.get()).value_or(0), kMaxApplications);
    for (gint i = 0; i < count && !q.failed; ++i) {
        Object app = q.child(desktop.get(), i);
        if (!app) continue;
        // A dead entry answers an error for its process: that is no reason to give up on the rest.
        GError* error = nullptr;
        if (!q.arm()) break;
        guint owner = atspi_accessible_get_process_id(app.get(), &error);
        if (error) {
            g_error_free(error);
            continue;
        }
        if (static_cast<pid_t>(owner) == pid) {
            // Its states, names and children change without our hearing of it (nothing listens
            // for its events): they are asked each time; what an element is and can do stays.
            atspi_accessible_set_cache_mask(app.get(),
                                            static_cast<AtspiCache>(ATSPI_CACHE_ROLE | ATSPI_CACHE_INTERFACES));
            return app;
        }
    }
    return nullptr;
}

// The application's window that is active: the one the user works in.
Object activeWindow(Question& q, AtspiAccessible* app) {
    gint count = std::min(q.childCount(app).value_or(0), kMaxWindows);
    Object only;
    gint windows = 0;
    for (gint i = 0; i < count && !q.failed; ++i) {
        Object window = q.child(app, i);
        if (!window) continue;
        auto states = q.states(window.get());
        if (contains(states.get(), ATSPI_STATE_ACTIVE)) return window;
        if (contains(states.get(), ATSPI_STATE_SHOWING)) {
            ++windows;
            only = std::move(window);
        }
    }
    // A window manager that does not say which window is active: a single shown window is the one.
    return windows == 1 ? std::move(only) : nullptr;
}

// The element with the keyboard focus in `window`: the deepest of those that say they have it.
Object focusedIn(Question& q, AtspiAccessible* window) {
    auto rule = stateRule(ATSPI_STATE_FOCUSED);
    auto found = q.matches(window, rule.get());
    if (found.empty()) return nullptr;
    return std::move(found.back());
}

bool isViewRole(AtspiRole role) {
    switch (role) {
        case ATSPI_ROLE_TABLE:
        case ATSPI_ROLE_TREE_TABLE:
        case ATSPI_ROLE_TREE:
        case ATSPI_ROLE_LAYERED_PANE:
        case ATSPI_ROLE_LIST:
        case ATSPI_ROLE_LIST_BOX: return true;
        default: return false;
    }
}

// Whether `object` is a view of items that can be selected.
bool isView(Question& q, AtspiAccessible* object) {
    auto role = q.role(object);
    if (!role || !isViewRole(*role)) return false;
    Ref<AtspiSelection> selection(
        q.quietly([&] { return atspi_accessible_get_selection_iface(object); }).value_or(nullptr));
    return selection != nullptr;
}

// The view of items the focus is in: the focused element or one around it, or (a scrolled view
// whose frame has the focus) the one just inside it.
Object viewAround(Question& q, Object focused) {
    Object current = std::move(focused);
    for (int step = 0; current && step < kMaxAncestors && !q.failed; ++step) {
        if (isView(q, current.get())) return current;
        if (step == 0) {
            gint count = std::min(q.childCount(current.get()).value_or(0), kMaxCellParts);
            for (gint i = 0; i < count && !q.failed; ++i) {
                Object inside = q.child(current.get(), i);
                if (inside && isView(q, inside.get())) return inside;
            }
        }
        auto parent = q.ask([&](GError** e) { return atspi_accessible_get_parent(current.get(), e); });
        current = Object(parent.value_or(nullptr));
    }
    return nullptr;
}

// The folder the window shows, from its location bar.
std::optional<std::string> shownFolder(Question& q, AtspiAccessible* window) {
    auto rule = roleRule({ATSPI_ROLE_TEXT, ATSPI_ROLE_ENTRY});
    for (auto& field : q.matches(window, rule.get())) {
        if (q.failed) break;
        Ref<AtspiEditableText> editable(
            q.quietly([&] { return atspi_accessible_get_editable_text_iface(field.get()); }).value_or(nullptr));
        if (!editable) continue;
        auto folder = XAccessibility::folderOf(q.text(field.get(), PATH_MAX));
        struct stat status {};
        if (folder && ::stat(folder->c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return folder;
    }
    return std::nullopt;
}

// The path of the item named `name` in `folder`, when that is an entry of it.
std::optional<std::string> itemPath(const std::string& folder, const std::string& name) {
    if (!XAccessibility::isItemName(name)) return std::nullopt;
    std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return path;
}

// The name a cell shows: its own, or that of its first part that has one (a name beside an icon).
std::string cellName(Question& q, AtspiAccessible* cell) {
    std::string name = q.name(cell, NAME_MAX);
    if (!name.empty() || q.failed) return name;
    gint count = std::min(q.childCount(cell).value_or(0), kMaxCellParts);
    for (gint i = 0; i < count && !q.failed; ++i) {
        Object part = q.child(cell, i);
        if (!part) continue;
        name = q.name(part.get(), NAME_MAX);
        if (!name.empty()) return name;
    }
    return {};
}

// The name an item of an icon view shows: its accessible name, or else its text.
std::string itemName(Question& q, AtspiAccessible* item) {
    std::string name = q.name(item, NAME_MAX);
    if (!name.empty() || q.failed) return name;
    return q.text(item, NAME_MAX);
}

// The selected rows of a list view, one item per row: the first column whose cell names an entry
// of the folder holds the names.
std::optional<std::vector<std::string>> selectedRows(Question& q, AtspiTable* table, const std::string& folder) {
    auto rows = q.ask([&](GError** e) { return atspi_table_get_selected_rows(table, e); });
    if (!rows) return std::nullopt;
    Array owned(*rows);
    std::vector<std::string> paths;
    if (!owned) return paths;
    gint columns =
        std::min(q.ask([&](GError** e) { return atspi_table_get_n_columns(table, e); }).value_or(0), kMaxColumns);
    std::optional<gint> nameColumn;
    std::size_t count = std::min<std::size_t>(owned->len, kMaxItems);
    for (std::size_t i = 0; i < count; ++i) {
        gint row = g_array_index(owned.get(), gint, i);
        gint first = nameColumn.value_or(0);
        gint last = nameColumn ? *nameColumn + 1 : columns;
        for (gint column = first; column < last; ++column) {
            auto cell = q.ask([&](GError** e) { return atspi_table_get_accessible_at(table, row, column, e); });
            Object owner(cell.value_or(nullptr));
            if (q.failed) return std::nullopt;
            if (!owner) continue;
            if (auto path = itemPath(folder, cellName(q, owner.get()))) {
                nameColumn = column;
                paths.push_back(std::move(*path));
                break;
            }
        }
        if (q.failed) return std::nullopt;
    }
    return paths;
}

// The selected items of an icon view.
std::optional<std::vector<std::string>> selectedItems(Question& q, AtspiSelection* selection,
                                                      const std::string& folder) {
    auto count = q.ask([&](GError** e) { return atspi_selection_get_n_selected_children(selection, e); });
    if (!count) return std::nullopt;
    std::vector<std::string> paths;
    gint items = std::clamp<gint>(*count, 0, static_cast<gint>(kMaxItems));
    for (gint i = 0; i < items; ++i) {
        auto child = q.ask([&](GError** e) { return atspi_selection_get_selected_child(selection, i, e); });
        Object item(child.value_or(nullptr));
        if (q.failed) return std::nullopt;
        if (!item) continue;
        std::string name = itemName(q, item.get());
        if (q.failed) return std::nullopt;
        if (auto path = itemPath(folder, name)) paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace

XAccessibility& XAccessibility::shared() {
    static Immortal<XAccessibility> instance;
    return instance.get();
}

XAccessibility::XAccessibility() = default;
XAccessibility::~XAccessibility() = default;

bool XAccessibility::isEnabled() { return accessibilityBusAddress().has_value(); }

bool XAccessibility::connect() {
    auto address = accessibilityBusAddress();
    if (!address) {
        disconnect();
        return false;
    }
    if (connected_ && *address == address_ && dbus_connection_get_is_connected(static_cast<DBusConnection*>(bus_)))
        return true;
    // A new bus (the session's accessibility bus was restarted, or this is the first question):
    // libatspi starts over on it. It takes the address from the environment, so the address the
    // session bus names is put there for the connection only.
    disconnect();
    const char* before = std::getenv("AT_SPI_BUS_ADDRESS");
    std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    setenv("AT_SPI_BUS_ADDRESS", address->c_str(), 1);
    int status = atspi_init();
    if (saved)
        setenv("AT_SPI_BUS_ADDRESS", saved->c_str(), 1);
    else
        unsetenv("AT_SPI_BUS_ADDRESS");
    connected_ = true;
    DBusConnection* bus = status == 0 ? atspi_get_a11y_bus() : nullptr;
    if (!bus) {
        disconnect();
        return false;
    }
    // Another application's replies are read whole before anything looks at them: each is bounded.
    dbus_connection_set_max_message_size(bus, kMaxMessageBytes);
    dbus_connection_set_max_received_size(bus, kMaxMessageBytes * 2);
    bus_ = bus;
    address_ = *address;
    return true;
}

void XAccessibility::disconnect() {
    if (!connected_) return;
    atspi_exit();
    connected_ = false;
    bus_ = nullptr;
    address_.clear();
}

bool XAccessibility::hasApplication(pid_t pid) {
    Question q;
    if (!(q.usedLibrary = connect())) return false;
    return application(q, pid) != nullptr;
}

std::optional<XAccessibility::FocusedElement> XAccessibility::focusedElement(pid_t pid) {
    Question q;
    if (!(q.usedLibrary = connect())) return std::nullopt;
    Object app = application(q, pid);
    if (!app) return std::nullopt;
    Object window = activeWindow(q, app.get());
    if (!window) return std::nullopt;
    Object focused = focusedIn(q, window.get());
    if (!focused || q.failed) return std::nullopt;
    auto roleName = q.ask([&](GError** e) { return atspi_accessible_get_role_name(focused.get(), e); });
    FocusedElement element;
    element.role = take(roleName.value_or(nullptr), 64);
    auto states = q.states(focused.get());
    // Typing goes into an element that says it is editable, or one that can edit its text and is not
    // read-only.
    element.editableText = contains(states.get(), ATSPI_STATE_EDITABLE);
    if (!element.editableText && !contains(states.get(), ATSPI_STATE_READ_ONLY)) {
        Ref<AtspiEditableText> editable(
            q.quietly([&] { return atspi_accessible_get_editable_text_iface(focused.get()); }).value_or(nullptr));
        element.editableText = editable != nullptr;
    }
    if (q.failed) return std::nullopt;
    return element;
}

std::optional<std::vector<std::string>> XAccessibility::selectedPaths(pid_t pid) {
    Question q;
    if (!(q.usedLibrary = connect())) return std::nullopt;
    Object app = application(q, pid);
    if (!app) return std::nullopt;
    Object window = activeWindow(q, app.get());
    if (!window) return std::nullopt;
    Object view = viewAround(q, focusedIn(q, window.get()));
    if (!view) return std::nullopt;
    auto folder = shownFolder(q, window.get());
    if (!folder) return std::nullopt;
    std::optional<std::vector<std::string>> paths;
    Ref<AtspiTable> table(q.quietly([&] { return atspi_accessible_get_table_iface(view.get()); }).value_or(nullptr));
    if (table) {
        paths = selectedRows(q, table.get(), *folder);
    } else {
        Ref<AtspiSelection> selection(
            q.quietly([&] { return atspi_accessible_get_selection_iface(view.get()); }).value_or(nullptr));
        if (selection) paths = selectedItems(q, selection.get(), *folder);
    }
    if (q.failed) return std::nullopt;
    return paths;
}

bool XAccessibility::isItemName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX) return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> XAccessibility::folderOf(std::string_view text) {
    if (text.empty() || text.front() != '/' || text.size() > PATH_MAX) return std::nullopt;
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::string folder;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        std::string_view part = text.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        folder += '/';
        folder += part;
    }
    if (folder.empty()) folder = "/";
    return folder;
}

}  // namespace platform

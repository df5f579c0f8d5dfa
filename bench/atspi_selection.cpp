// What the agent asks the desktop's accessibility service on a bare Space press: which element of the
// file manager has the focus (does it take typing?) and which files its window has selected. A real
// PCManFM in icon view with 20 selected archives, on a private Xvfb with openbox and a private
// session bus with the AT-SPI bus, as in the desktop tests. Beside it the baseline: the same requests
// made with libatspi in plain calls (desktop, application, active window, focused element, location
// bar, each selected item's name), with the same checks of the paths on disk.

#include <atspi/atspi.h>
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PrivateBus.h"
#include "X11Desktop.h"
#include "platform/system/AccessibilityService.h"
#include "support/FileManager.h"
#include "support/TestSupport.h"

namespace {

// Shared by both benchmarks: the constructor makes 40 files, starts the AT-SPI bus and PCManFM on
// that folder, and selects the 20 zip files; any failed step returns early or resets manager, and
// a null manager is what marks the scene unusable.
struct Scene {
    bench::PrivateBus bus;
    std::unique_ptr<xqtest::AccessibilityBus> accessibility;
    std::unique_ptr<xqtest::FileManager> manager;
    std::string folder;
    // Only the zip names, so its size (20) is the selection count both benchmarks expect to read
    // back.
    std::vector<std::string> names;

    Scene() {
        X11Desktop* desktop = x11Desktop();
        std::string missing = xqtest::FileManager::missing(xqtest::FileManager::Kind::PCManFM);
        // Returning here leaves manager null, so scene() yields nullptr and both benchmarks skip.
        if (!desktop || !missing.empty()) {
            std::fprintf(stderr, "atspi_selection: no private X server, or no PCManFM %s\n", missing.c_str());
            return;
        }
        // The folder lies under the private bus's folder, so it goes away with the rest of that
        // private setup.
        folder = bus.folder + "/Archives";
        for (int i = 0; i < 40; ++i) {
            char name[32];
            // Even i gives zip and odd i gives txt: i = 0 gives "archive00.zip" and i = 1 gives
            // "archive01.txt".
            std::snprintf(name, sizeof name, "archive%02d.%s", i, i % 2 ? "txt" : "zip");
            xqtest::writeFile(folder + "/" + name, "x");
            // Half of the 40 files, the 20 zips, are kept as the names to select.
            if (i % 2 == 0) names.push_back(name);
        }
        // The file manager is handed this bus when it is made, so the bus must exist and be
        // running first.
        accessibility = std::make_unique<xqtest::AccessibilityBus>();
        if (!accessibility->running()) {
            std::fprintf(stderr, "atspi_selection: the AT-SPI bus did not start\n");
            return;
        }
        manager =
            std::make_unique<xqtest::FileManager>(xqtest::FileManager::Kind::PCManFM, folder,
                                                  xqtest::FileManager::View::Icons, *accessibility, desktop->server);
        if (!manager->running()) {
            std::fprintf(stderr, "atspi_selection: %s\n", manager->failure().c_str());
            // Resetting, not returning, matters here: it makes scene() report the scene as
            // unusable.
            manager.reset();
        } else if (!manager->select(names)) {
            std::fprintf(stderr, "atspi_selection: the archives could not be selected\n");
            manager.reset();
        }
    }
    // The manager is reset before the AT-SPI bus it uses, and the folder is removed in the body,
    // before the bus member and its folder are destroyed.
    ~Scene() {
        manager.reset();
        accessibility.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// The function-local static is built on the first call and reused by both benchmarks, so the file
// manager starts once per program.
Scene* scene() {
    static Scene s;
    return s.manager ? &s : nullptr;
}

void BM_AtspiFocusAndSelection(benchmark::State& state) {
    Scene* s = scene();
    if (!s) {
        state.SkipWithError("no private desktop with PCManFM and the AT-SPI bus");
        return;
    }
    auto& ax = platform::AccessibilityService::shared();
    for (auto _ : state) {
        // Both reads are keyed by the file manager's process id, the same key the baseline uses to
        // find the application.
        auto focused = ax.focusedElement(s->manager->pid());
        auto paths = ax.selectedPaths(s->manager->pid());
        // The focus must be read and must not take text, and the selection must yield exactly the
        // 20 names; otherwise the timing would not be of a full, correct read.
        if (!focused || focused->editableText || !paths || paths->size() != s->names.size()) {
            state.SkipWithError("the file manager's focus or selection was not read");
            return;
        }
        benchmark::DoNotOptimize(paths);
    }
}
BENCHMARK(BM_AtspiFocusAndSelection)->Unit(benchmark::kMillisecond);

// ---- the baseline: libatspi in plain calls ---------------------------------------------------------

AtspiAccessible* firstMatch(AtspiAccessible* root, AtspiStateType state, const std::vector<AtspiRole>& roles) {
    // Null when the root has no collection interface, and then nothing is matched.
    AtspiCollection* collection = atspi_accessible_get_collection_iface(root);
    if (!collection) return nullptr;
    GArray* states = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
    g_array_append_val(states, state);
    AtspiStateSet* set = atspi_state_set_new(states);
    GArray* roleArray = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
    for (AtspiRole role : roles) g_array_append_val(roleArray, role);
    // The element must hold the one given state; with no roles the role test is set to NONE over
    // an empty list rather than ANY, so it does not filter.
    AtspiMatchRule* rule =
        atspi_match_rule_new(set, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, roleArray,
                             roles.empty() ? ATSPI_Collection_MATCH_NONE : ATSPI_Collection_MATCH_ANY, nullptr,
                             ATSPI_Collection_MATCH_NONE, FALSE);
    // Asks for at most one match in canonical order, searching all descendants (traverse is TRUE).
    GArray* found =
        atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, nullptr);
    // Freeing the array does not drop the reference held by its element, so the caller owns the
    // returned element and must unref it.
    AtspiAccessible* first = found && found->len ? g_array_index(found, AtspiAccessible*, 0) : nullptr;
    if (found) g_array_free(found, TRUE);
    g_object_unref(rule);
    g_object_unref(set);
    g_array_free(states, TRUE);
    g_array_free(roleArray, TRUE);
    g_object_unref(collection);
    return first;
}

// Walks desktop, application (by pid), active window, focused element and location bar, then the
// view's selected items. It returns an empty vector at any missing step, and editable is written
// only once the focus is found.
std::vector<std::string> readBaseline(pid_t pid, bool& editable) {
    std::vector<std::string> paths;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* app = nullptr;
    // Stops at the first child whose process id matches; children that do not match are unreffed,
    // and the match keeps its reference as app.
    for (gint i = 0, n = atspi_accessible_get_child_count(desktop, nullptr); i < n && !app; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (child && static_cast<pid_t>(atspi_accessible_get_process_id(child, nullptr)) == pid)
            app = child;
        else if (child)
            g_object_unref(child);
    }
    g_object_unref(desktop);
    if (!app) return paths;
    AtspiAccessible* window = nullptr;
    // The application's first child in the ACTIVE state is taken as its window.
    for (gint i = 0, n = atspi_accessible_get_child_count(app, nullptr); i < n && !window; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(app, i, nullptr);
        AtspiStateSet* states = child ? atspi_accessible_get_state_set(child) : nullptr;
        if (states && atspi_state_set_contains(states, ATSPI_STATE_ACTIVE))
            window = child;
        else if (child)
            g_object_unref(child);
        if (states) g_object_unref(states);
    }
    g_object_unref(app);
    if (!window) return paths;
    // The first focused descendant, and the first editable text or entry, which is read as the
    // folder path.
    AtspiAccessible* focused = firstMatch(window, ATSPI_STATE_FOCUSED, {});
    AtspiAccessible* field = firstMatch(window, ATSPI_STATE_EDITABLE, {ATSPI_ROLE_TEXT, ATSPI_ROLE_ENTRY});
    g_object_unref(window);
    if (!focused || !field) return paths;
    // The role name is fetched and freed at once, so the baseline pays for the same request
    // without using the answer.
    g_free(atspi_accessible_get_role_name(focused, nullptr));
    AtspiStateSet* focusStates = atspi_accessible_get_state_set(focused);
    editable = atspi_state_set_contains(focusStates, ATSPI_STATE_EDITABLE);
    g_object_unref(focusStates);
    AtspiText* fieldText = atspi_accessible_get_text_iface(field);
    // Up to 4097 characters of the location bar become the folder the item names are joined to.
    gchar* location = atspi_text_get_text(fieldText, 0, 4097, nullptr);
    std::string folder = location ? location : "";
    g_free(location);
    g_object_unref(fieldText);
    g_object_unref(field);
    // PCManFM's icon view: the focused element, one around it, or the child of the focused scrolled
    // window.
    AtspiAccessible* view = nullptr;
    // First case: the focused element's first child is the layered pane.
    AtspiAccessible* inside = atspi_accessible_get_child_at_index(focused, 0, nullptr);
    if (inside && atspi_accessible_get_role(inside, nullptr) == ATSPI_ROLE_LAYERED_PANE)
        view = inside;
    else if (inside)
        g_object_unref(inside);
    // Otherwise climb from the focused element through at most 12 ancestors; each step drops the
    // reference to the child it leaves.
    for (int step = 0; !view && focused && step < 12; ++step) {
        if (atspi_accessible_get_role(focused, nullptr) == ATSPI_ROLE_LAYERED_PANE) {
            view = focused;
            focused = nullptr;
            break;
        }
        AtspiAccessible* parent = atspi_accessible_get_parent(focused, nullptr);
        g_object_unref(focused);
        focused = parent;
    }
    if (focused) g_object_unref(focused);
    AtspiSelection* selection = view ? atspi_accessible_get_selection_iface(view) : nullptr;
    if (selection) {
        for (gint i = 0, n = atspi_selection_get_n_selected_children(selection, nullptr); i < n; ++i) {
            AtspiAccessible* item = atspi_selection_get_selected_child(selection, i, nullptr);
            if (!item) continue;
            gchar* name = atspi_accessible_get_name(item, nullptr);
            // An item with an empty name falls back to the first 256 characters of its text.
            if (name && !*name) {
                g_free(name);
                AtspiText* text = atspi_accessible_get_text_iface(item);
                name = text ? atspi_text_get_text(text, 0, 256, nullptr) : nullptr;
                if (text) g_object_unref(text);
            }
            std::string path = folder + "/" + (name ? name : "");
            struct stat status {};
            // Only names that exist on disk (lstat, so a link itself counts) are kept; a null name
            // is never added.
            if (name && ::lstat(path.c_str(), &status) == 0) paths.push_back(path);
            g_free(name);
            g_object_unref(item);
        }
        g_object_unref(selection);
    }
    if (view) g_object_unref(view);
    return paths;
}

void BM_AtspiFocusAndSelection_Baseline(benchmark::State& state) {
    Scene* s = scene();
    if (!s) {
        state.SkipWithError("no private desktop with PCManFM and the AT-SPI bus");
        return;
    }
    // libatspi is set up once for the program: it cannot be set up again after atspi_exit.
    static bool ready = [&] {
        // libatspi is pointed at the scene's private AT-SPI bus through this variable before
        // atspi_init connects.
        xqtest::ScopedEnv address("AT_SPI_BUS_ADDRESS", s->accessibility->address());
        bool up = atspi_init() == 0;
        // Sets both libatspi timeouts (the call timeout and the start-up one) to 250 ms.
        atspi_set_timeout(250, 250);
        return up;
    }();
    if (!ready) {
        state.SkipWithError("libatspi could not reach the AT-SPI bus");
        return;
    }
    for (auto _ : state) {
        // Starting at true makes a read that stops before the focus check count as a failure.
        bool editable = true;
        auto paths = readBaseline(s->manager->pid(), editable);
        if (editable || paths.size() != s->names.size()) {
            state.SkipWithError("libatspi did not read the file manager's focus or selection");
            break;
        }
        benchmark::DoNotOptimize(paths);
    }
}
BENCHMARK(BM_AtspiFocusAndSelection_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

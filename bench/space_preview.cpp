// The paths a key press takes through the agent, each beside a baseline doing the same work directly.

#include <benchmark/benchmark.h>
#include <plist/plist.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TorvaneTool/SpacePreview.h"
#include "XQKit/AppInfo.h"
#include "XQKit/XQLog.h"
#include "platform/appkit/Desktop.h"
#include "platform/appkit/KeyCodes.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Session.h"

using namespace XQKit;

using namespace platform;

namespace {

// A private home with one edition installed and the preview switched off.
struct Home {
    // Root of the private home. Every file and variable below points inside it, and the destructor
    // removes the whole tree.
    std::string path;
    Home() {
        char pattern[] = "/tmp/xqbench-XXXXXX";
        // mkdtemp replaces the XXXXXX in the stack buffer with a unique name and creates that
        // folder; path copies the result before the buffer goes out of scope.
        path = mkdtemp(pattern);
        // HOME and the application search folders are redirected here before any benchmark runs
        // its lookups.
        setenv("HOME", path.c_str(), 1);
        setenv("XQ_APPLICATION_DIRS", (path + "/Applications").c_str(), 1);
        // A minimal Pro bundle: an Info.plist with identifier, executable, version and URL scheme,
        // plus an executable stub.
        std::string app = path + "/Applications/TorvanePro.app/Contents";
        std::filesystem::create_directories(app + "/MacOS");
        Dictionary urlType{{"CFBundleURLSchemes", Array{Value("TorvanePro")}}};
        Dictionary info{{"CFBundleIdentifier", Value("com.holmquay.TorvanePro")},
                        {"CFBundleExecutable", Value("TorvanePro")},
                        {"CFBundleShortVersionString", Value("1.0")},
                        {"CFBundleURLTypes", Array{Value(urlType)}}};
        std::ofstream(app + "/Info.plist")
            << PropertyList::serialize(Value(info), PropertyList::Format::XML)->toString();
        // The stub only needs to exist and be executable (mode 0755); it is never run, because the
        // launcher below is replaced.
        std::ofstream(app + "/MacOS/TorvanePro") << "#!/bin/sh\n";
        chmod((app + "/MacOS/TorvanePro").c_str(), 0755);
        // The Offline edition as a Linux desktop installs it: a desktop file named by its ID. The
        // desktop's own folders ($XDG_DATA_DIRS) stay the machine's, as on a user's desktop.
        setenv("XDG_DATA_HOME", (path + "/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path + "/.config").c_str(), 1);
        std::filesystem::create_directories(path + "/.local/share/applications");
        // The desktop file is named by the edition's ID and declares it as handler of its URL
        // scheme; NoDisplay keeps it out of menus.
        std::ofstream(desktopFile()) << "[Desktop Entry]\nType=Application\nName=Torvane Offline\nExec=true %u\n"
                                        "MimeType=x-scheme-handler/torvaneprooffline;\nNoDisplay=true\n";
        // spacePreviewStyle 0 under configPro is the preview-off state; synchronize writes it out
        // before any benchmark reads it.
        auto defaults = UserDefaults::suite(kTorvaneGroupSuite);
        defaults->set("configPro", Value(Dictionary{{"spacePreviewStyle", Value(0)}}));
        defaults->synchronize();
        Session::shared().setTrusted(true);
        // The hand-off is measured without starting the handler process.
        Workspace::shared()->setLauncher([](const LaunchRequest&) { return 999999; });
    }
    ~Home() { std::filesystem::remove_all(path); }
    std::string desktopFile() const {
        return path + "/.local/share/applications/com.holmquay.TorvaneProOffline.desktop";
    }
};

// Built on the first call as a function-local static, shared by every benchmark that calls it, and
// removed from disk when statics are destroyed at exit.
Home& home() {
    static Home instance;
    return instance;
}

// Pass-through callback with the tap's signature: the floor cost of being called for one event.
SessionEvent* baselineCallback(EventTapProxy, SessionEventType, SessionEvent* event, void*) { return event; }

void BM_TapCallback_OtherKey(benchmark::State& state) {
    home();
    // A key other than space, which the tap hands straight back.
    SessionEvent event = SessionEvent::keyboard(KeyCodes::A, true);
    for (auto _ : state) benchmark::DoNotOptimize(eventTapCallback(nullptr, kSessionEventKeyDown, &event, nullptr));
}
BENCHMARK(BM_TapCallback_OtherKey);

void BM_TapCallback_Baseline(benchmark::State& state) {
    SessionEvent event = SessionEvent::keyboard(KeyCodes::A, true);
    // Passing the pointer through DoNotOptimize hides its value from the optimizer, so the call
    // stays an indirect call instead of being inlined away.
    auto callback = baselineCallback;
    benchmark::DoNotOptimize(callback);
    for (auto _ : state) benchmark::DoNotOptimize(callback(nullptr, kSessionEventKeyDown, &event, nullptr));
}
BENCHMARK(BM_TapCallback_Baseline);

void BM_BareSpace_PreviewOff(benchmark::State& state) {
    home();
    // Space with the stored style at 0, as Home leaves it.
    SessionEvent event = SessionEvent::keyboard(KeyCodes::Space, true);
    for (auto _ : state) benchmark::DoNotOptimize(eventTapCallback(nullptr, kSessionEventKeyDown, &event, nullptr));
}
BENCHMARK(BM_BareSpace_PreviewOff);

void BM_BareSpace_Baseline_Stat(benchmark::State& state) {
    // Baseline: one stat of the defaults suite's backing file per iteration.
    std::string path = UserDefaults::suite(kTorvaneGroupSuite)->path();
    struct stat info {};
    for (auto _ : state) benchmark::DoNotOptimize(::stat(path.c_str(), &info));
}
BENCHMARK(BM_BareSpace_Baseline_Stat);

// Whether an edition installed as a desktop file is there, as each press asks it.
void BM_InstalledLookup_DesktopFile(benchmark::State& state) {
    home();
    // Checked once before timing, so a missing desktop file shows as an error and not as a fast
    // failing lookup.
    if (!AppIsInstalled("com.holmquay.TorvaneProOffline")) state.SkipWithError("the desktop file is not found");
    for (auto _ : state) benchmark::DoNotOptimize(AppIsInstalled("com.holmquay.TorvaneProOffline"));
}
BENCHMARK(BM_InstalledLookup_DesktopFile);

void BM_InstalledLookup_Baseline_Stat(benchmark::State& state) {
    // Baseline: one stat of the exact desktop file path Home wrote.
    std::string path = home().desktopFile();
    struct stat info {};
    for (auto _ : state) benchmark::DoNotOptimize(::stat(path.c_str(), &info));
}
BENCHMARK(BM_InstalledLookup_Baseline_Stat);

// Ten file URLs with the space escaped as %20; the baseline below writes the same names with a
// literal space.
std::vector<std::string> tenArchives() {
    std::vector<std::string> urls;
    for (int i = 0; i < 10; ++i) urls.push_back("file:///Users/me/Downloads/archive%20" + std::to_string(i) + ".zip");
    return urls;
}

void BM_HandOff_TenArchives(benchmark::State& state) {
    home();
    auto defaults = UserDefaults::suite(kTorvaneGroupSuite);
    // Switches the preview on (style 1) for this benchmark only. The end of the function stores 0
    // again, so later benchmarks on the shared home still see it off.
    defaults->set("configPro", Value(Dictionary{{"spacePreviewStyle", Value(1)}}));
    defaults->synchronize();
    Desktop::shared().setFinderSelection(tenArchives());
    // Because of Home's stub launcher, the hand-off returns without starting a handler process.
    for (auto _ : state) benchmark::DoNotOptimize(checkSelectedFileTellTorvaneToPreview());
    defaults->set("configPro", Value(Dictionary{{"spacePreviewStyle", Value(0)}}));
    defaults->synchronize();
}
BENCHMARK(BM_HandOff_TenArchives);

void BM_HandOff_Baseline_PlistWriteRename(benchmark::State& state) {
    std::string path = home().path + "/baseline.plist";
    for (auto _ : state) {
        // Rebuilt each iteration: a dictionary with the ten paths and an empty configPro, encoded
        // as a binary plist.
        plist_t root = plist_new_dict();
        plist_t list = plist_new_array();
        for (int i = 0; i < 10; ++i)
            plist_array_append_item(
                list, plist_new_string(("/Users/me/Downloads/archive " + std::to_string(i) + ".zip").c_str()));
        plist_dict_set_item(root, "FinderSyncSelectedUrls", list);
        plist_dict_set_item(root, "configPro", plist_new_dict());
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(root, &bytes, &length);
        // Written to a temporary file and then renamed over the target, so a reader sees either
        // the old file or the whole new one.
        std::string temporary = path + ".tmp";
        FILE* file = fopen(temporary.c_str(), "wb");
        fwrite(bytes, 1, length, file);
        fclose(file);
        rename(temporary.c_str(), path.c_str());
        free(bytes);
        plist_free(root);
    }
}
BENCHMARK(BM_HandOff_Baseline_PlistWriteRename);

void BM_XQLog_Off(benchmark::State& state) {
    // Release logging is switched off, so the loop measures what a disabled XQLog call still
    // costs.
    XQ_LOG_RELEASE = false;
    for (auto _ : state) XQLog("未开启 插件预览 功能");
}
BENCHMARK(BM_XQLog_Off);

// noinline plus DoNotOptimize keep one real call with the same argument: the floor for a call that
// does nothing.
__attribute__((noinline)) void emptyFunction(const char* text) { benchmark::DoNotOptimize(text); }

void BM_XQLog_Baseline_EmptyCall(benchmark::State& state) {
    for (auto _ : state) emptyFunction("未开启 插件预览 功能");
}
BENCHMARK(BM_XQLog_Baseline_EmptyCall);

}  // namespace

BENCHMARK_MAIN();

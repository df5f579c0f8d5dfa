// Running a script handler beside spawning its interpreter directly.
//
//   BM_ExecuteScript           XQAppleScript::executeScript("Greet", "greet", [a text, true, 3, 2.5])
//                              outside the sandbox: the bundle lookup, the event built and written as
//                              JSON, the interpreter (the tests' echoing one) run on a background
//                              queue, its answer read back as a descriptor, the completion on the main
//                              queue
//   BM_ExecuteScript_Baseline  posix_spawn of the same interpreter with the same event text and
//                              script, both output pipes read to the end, the status waited for

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BareRun.h"
#include "XQKit/XQAppleScript.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"

using namespace XQKit;
namespace fs = std::filesystem;

namespace {

const platform::Array& arguments() {
    static const platform::Array list{platform::Value("a text"), platform::Value(true), platform::Value(3),
                                      platform::Value(2.5)};
    return list;
}

// An application bundle holding one script, made the main bundle, with the echoing interpreter
// configured.
struct Fixture {
    std::string folder, script;
    Fixture() {
        char pattern[] = "/tmp/xq-bench-scripts-XXXXXX";
        folder = ::mkdtemp(pattern);
        std::string app = folder + "/Scripted.app";
        fs::create_directories(app + "/Contents/Resources");
        std::ofstream(app + "/Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>org.xqkit.bench.Scripted</string>"
               "<key>CFBundleName</key><string>Scripted</string></dict></plist>\n";
        script = app + "/Contents/Resources/Greet.scpt";
        std::ofstream(script) << "on greet(a, b, c, d)\n  return {a, b, c, d}\nend greet\n";
        ::setenv("XQ_TOOL_OSASCRIPT", XQ_SCRIPT_ECHO, 1);
        ::unsetenv("APP_SANDBOX_CONTAINER_ID");
        platform::Bundle::setMainForTesting(platform::Bundle::withPath(app));
    }
    ~Fixture() {
        platform::Bundle::setMainForTesting(nullptr);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ExecuteScript(benchmark::State& state) {
    fixture();
    for (auto _ : state) {
        bool done = false, ok = false;
        XQAppleScript::executeScript(
            "Greet", std::string("greet"), arguments(),
            [&](std::optional<platform::AppleEventDescriptor> result, std::optional<std::string>) {
                ok = result && result->items().size() == 3;
                done = true;
            });
        platform::RunLoop::main().runUntil([&] { return done; }, 60.0);
        if (!ok) state.SkipWithError("the script did not answer");
    }
}
BENCHMARK(BM_ExecuteScript)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What a program would do without the library: the event text written by hand, the interpreter
// spawned with two pipes, both drained, the status waited for.
void BM_ExecuteScript_Baseline(benchmark::State& state) {
    const auto& f = fixture();
    const std::string event = R"({"arguments":[{"type":"utxt","value":"a text"},{"type":"bool","value":true},)"
                              R"({"type":"long","value":3},{"type":"doub","value":2.5}],"handler":"greet"})";
    for (auto _ : state) {
        std::string out, err;
        if (bench::bareRun({XQ_SCRIPT_ECHO, "--event", event, f.script}, out, err) != 0 || out.empty())
            state.SkipWithError("the interpreter failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ExecuteScript_Baseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

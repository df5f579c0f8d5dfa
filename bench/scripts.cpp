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
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "XQKit/XQAppleScript.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"

using namespace XQKit;
namespace fs = std::filesystem;

extern char** environ;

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
        XQAppleScript::executeScript("Greet", std::string("greet"), arguments(),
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
    const std::string event =
        R"({"arguments":[{"type":"utxt","value":"a text"},{"type":"bool","value":true},)"
        R"({"type":"long","value":3},{"type":"doub","value":2.5}],"handler":"greet"})";
    for (auto _ : state) {
        std::vector<std::string> texts{XQ_SCRIPT_ECHO, "--event", event, f.script};
        std::vector<char*> argv;
        for (auto& t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
        int o[2], e[2];
        if (pipe2(o, O_CLOEXEC) != 0 || pipe2(e, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, o[1], 1);
        posix_spawn_file_actions_adddup2(&actions, e[1], 2);
        pid_t pid;
        int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(o[1]);
        close(e[1]);
        std::string out, err;
        pollfd fds[2] = {{o[0], POLLIN, 0}, {e[0], POLLIN, 0}};
        std::string* sinks[2] = {&out, &err};
        int open = rc == 0 ? 2 : 0;
        char buffer[1 << 14];
        while (open > 0) {
            if (poll(fds, 2, -1) < 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !fds[i].revents) continue;
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        for (auto& fd : fds)
            if (fd.fd >= 0) close(fd.fd);
        int status = 0;
        if (rc == 0) waitpid(pid, &status, 0);
        if (rc != 0 || status != 0 || out.empty()) state.SkipWithError("the interpreter failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ExecuteScript_Baseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Key names and hot-key presses, each beside its direct baseline:
//  - the key text of a non-special key (layout lookup and translation, no cache) beside a bare
//    xkb_state_key_get_utf8 on a ready keymap;
//  - a hot-key press made the way `xq-session hotkey` makes it, from the call to the action running in
//    the holding process, beside a bare D-Bus method call (Peer.Ping) to the same process.
// The hot-key pair runs on a private session bus; the program is its own holder when started with
// --holder.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "PrivateBus.h"
#include "XQKit/XQShortcut.h"
#include "XQKit/XQShortcutManager.h"
#include "platform/appkit/KeyCodes.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/HotKeys.h"

using namespace XQKit;

extern char** environ;

namespace {

std::string gSelf;

void BM_KeyCodeString(benchmark::State& state) {
    auto shortcut = XQShortcut::make(platform::KeyCodes::A, platform::ModifierFlag::Command);  // no table entry
    for (auto _ : state) benchmark::DoNotOptimize(shortcut->keyCodeString());
}
BENCHMARK(BM_KeyCodeString);

void BM_BareXkbKeyGetUtf8(benchmark::State& state) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    xkb_rule_names names{"evdev", "pc105", "us", nullptr, ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* xstate = xkb_state_new(keymap);
    char buffer[16];
    for (auto _ : state) {
        benchmark::DoNotOptimize(xkb_state_key_get_utf8(xstate, 30 + 8, buffer, sizeof buffer));
        benchmark::DoNotOptimize(buffer);
    }
    xkb_state_unref(xstate);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
}
BENCHMARK(BM_BareXkbKeyGetUtf8);

// ---- the holder process -------------------------------------------------------------------------------

int holder() {
    auto& manager = XQShortcutManager::shared();
    bool ok = manager.register_(XQShortcut::make(platform::KeyCodes::F5, platform::ModifierFlag::Command),
                                [] { (void)!write(1, "f", 1); });
    (void)!write(1, ok ? "r" : "x", 1);
    platform::RunLoop::main().run();
    return 0;
}

struct Holder {
    pid_t pid = -1;
    int out = -1;
    Holder() {
        int pipeFds[2];
        (void)!pipe2(pipeFds, O_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        char* argv[] = {gSelf.data(), const_cast<char*>("--holder"), nullptr};
        posix_spawn(&pid, gSelf.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        out = pipeFds[0];
        readOne();
    }
    char readOne() const {
        char c = 0;
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, 10000) > 0) (void)!read(out, &c, 1);
        return c;
    }
    ~Holder() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        close(out);
    }
};

void BM_HotKeyPressToAction(benchmark::State& state) {
    bench::PrivateBus bus;
    Holder holder;
    platform::HotKeys::resetConnection();
    for (auto _ : state) {
        if (platform::HotKeys::pressHotKey(platform::KeyCodes::F5, platform::ModifierFlag::Command) !=
            platform::HotKeys::Press::HotKey) {
            state.SkipWithError("the holder did not take the press");
            break;
        }
        if (holder.readOne() != 'f') {
            state.SkipWithError("the action did not run");
            break;
        }
    }
    platform::HotKeys::resetConnection();
}
BENCHMARK(BM_HotKeyPressToAction)->UseRealTime();

void BM_BareDBusCallToHolder(benchmark::State& state) {
    bench::PrivateBus bus;
    Holder holder;
    sd_bus* connection = nullptr;
    sd_bus_open_user(&connection);
    std::string name = platform::HotKeys::busName(96, platform::cmdKey);
    for (auto _ : state) {
        sd_bus_message* reply = nullptr;
        int r =
            sd_bus_call_method(connection, name.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, &reply, "");
        sd_bus_message_unref(reply);
        if (r < 0) {
            state.SkipWithError("no answer");
            break;
        }
    }
    sd_bus_flush_close_unref(connection);
}
BENCHMARK(BM_BareDBusCallToHolder)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    gSelf = std::filesystem::canonical("/proc/self/exe").string();
    if (argc > 1 && std::strcmp(argv[1], "--holder") == 0) return holder();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

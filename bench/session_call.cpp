// A call to the session interface that does next to nothing (the review requests of a fresh session:
// an empty list), made the way `xq-session` makes it, beside the same round trip to a bare sd-bus
// server answering an empty list at once. What lies between the two is the platform's share of a
// call: the caller check and the run loop serving the connection.
//
// Each server is this program started again (--session or --bare) on a private session bus.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "PrivateBus.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/SessionService.h"

extern char** environ;

namespace {

std::string gSelf;

constexpr const char* kBareName = "org.xqkit.BareServer";

int serveSession() {
    bool ok = platform::SessionService::start();
    (void)!write(1, ok ? "r" : "x", 1);
    platform::RunLoop::main().run();
    return 0;
}

int emptyList(sd_bus_message* m, void*, sd_bus_error*) {
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = sd_bus_message_append(reply, "a(dis)", 0);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int serveBare() {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("ReviewRequests", "", "a(dis)", emptyList, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    sd_bus* bus = nullptr;
    bool ok = sd_bus_open_user(&bus) >= 0 &&
              sd_bus_add_object_vtable(bus, nullptr, platform::SessionService::kObjectPath,
                                       platform::SessionService::kInterface, vtable, nullptr) >= 0 &&
              sd_bus_request_name(bus, kBareName, 0) >= 0;
    (void)!write(1, ok ? "r" : "x", 1);
    for (;;) {
        int r = sd_bus_process(bus, nullptr);
        if (r < 0) break;
        if (r == 0) sd_bus_wait(bus, UINT64_MAX);
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}

// A server process, ready once it has written its first byte.
struct Server {
    pid_t pid = -1;
    bool ready = false;
    explicit Server(const char* mode) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        char* argv[] = {gSelf.data(), const_cast<char*>(mode), nullptr};
        if (posix_spawn(&pid, gSelf.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        char c = 0;
        pollfd p{pipeFds[0], POLLIN, 0};
        if (pid > 0 && poll(&p, 1, 10000) > 0 && read(pipeFds[0], &c, 1) == 1) ready = c == 'r';
        close(pipeFds[0]);
    }
    ~Server() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
};

void callRepeatedly(benchmark::State& state, const std::string& destination, const Server& server) {
    if (!server.ready) {
        state.SkipWithError("the server did not start");
        return;
    }
    sd_bus* client = nullptr;
    if (sd_bus_open_user(&client) < 0) {
        state.SkipWithError("no bus");
        return;
    }
    for (auto _ : state) {
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = sd_bus_call_method(client, destination.c_str(), platform::SessionService::kObjectPath,
                                   platform::SessionService::kInterface, "ReviewRequests", &error, &reply, "");
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (r < 0) {
            state.SkipWithError("the call failed");
            break;
        }
    }
    sd_bus_flush_close_unref(client);
}

void BM_GuardedSessionCall(benchmark::State& state) {
    bench::PrivateBus bus;
    Server server("--session");
    callRepeatedly(state, std::string(platform::SessionService::kBusNamePrefix) + std::to_string(server.pid), server);
}
BENCHMARK(BM_GuardedSessionCall)->UseRealTime();

void BM_GuardedSessionCall_Baseline(benchmark::State& state) {
    bench::PrivateBus bus;
    Server server("--bare");
    callRepeatedly(state, kBareName, server);
}
BENCHMARK(BM_GuardedSessionCall_Baseline)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    gSelf = std::filesystem::canonical("/proc/self/exe").string();
    if (argc > 1 && std::strcmp(argv[1], "--session") == 0) return serveSession();
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return serveBare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The agent's start-up, from exec until it answers on the bus: its session name is taken before the
// launch sequence and the run loop answers the first call only after the launch sequence (with the
// Space-key tap installed) has run. Beside the least a session-bus program does: connect, take the
// same name, answer. The idle proportional set size of each is reported as the counter "PSS_kB".

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "PrivateBus.h"

namespace {

// A private bus and a scratch home where the session is trusted (the tap is installed at launch).
struct Setup {
    bench::PrivateBus bus;
    std::string home = bus.folder + "/home";
    sd_bus* client = nullptr;

    Setup() {
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("XQ_APPLICATION_DIRS", (home + "/Applications").c_str(), 1);
        setenv("XQ_SESSION_TRUSTED", "1", 1);
        sd_bus_open_user(&client);
    }
    ~Setup() { sd_bus_flush_close_unref(client); }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

long pssKiB(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (rollup >> key) {
        if (key == "Pss:" && rollup >> value) return value;
        rollup.ignore(4096, '\n');
    }
    return -1;
}

// Starts `program`, times it until the name it takes answers a Ping, reads its idle PSS, ends it.
void startUntilItAnswers(benchmark::State& state, const std::string& program) {
    auto& s = setup();
    long pss = 0;
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string path = program;
        char* argv[] = {path.data(), nullptr};
        pid_t pid = -1;
        auto start = std::chrono::steady_clock::now();
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pid < 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        std::string name = "org.xqkit.Session.p" + std::to_string(pid);
        bool answered = false;
        for (int i = 0; i < 100000 && !answered; ++i) {
            answered = sd_bus_call_method(s.client, name.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", nullptr,
                                          nullptr, "") >= 0;
            if (!answered) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Idle: what is left once the start-up's passing work has settled.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pss = pssKiB(pid);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (!answered) {
            state.SkipWithError("the program never answered");
            break;
        }
    }
    state.counters["PSS_kB"] = static_cast<double>(pss);
}

void BM_AgentStartToAnswer(benchmark::State& state) {
    startUntilItAnswers(state, std::string(XQ_TORVANE_BUNDLE) + "/Contents/MacOS/TorvaneTool");
}
BENCHMARK(BM_AgentStartToAnswer)->Iterations(1)->Repetitions(30)->UseManualTime();

void BM_AgentStartToAnswer_Baseline(benchmark::State& state) { startUntilItAnswers(state, XQ_MINIMAL_BUS_AGENT); }
BENCHMARK(BM_AgentStartToAnswer_Baseline)->Iterations(1)->Repetitions(30)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();

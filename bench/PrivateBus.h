#pragma once

// A private session bus for a benchmark program: a dbus-daemon of its own in a scratch folder, set as
// the session bus of this process and of every process it starts, stopped and removed at the end.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <filesystem>
#include <string>

extern char** environ;

namespace bench {

struct PrivateBus {
    pid_t pid = -1;
    std::string folder;

    PrivateBus() {
        char pattern[] = "/tmp/xqbench-XXXXXX";
        folder = mkdtemp(pattern);
        std::string address = "unix:path=" + folder + "/socket";
        // The configuration every private bus shares: no service is ever activated, so nothing
        // installed on the machine starts and loads it while the benchmarks measure.
        std::string config = std::string("--config-file=") + XQ_PRIVATE_BUS_CONFIG;
        std::string listen = "--address=" + address;
        char* argv[] = {const_cast<char*>("dbus-daemon"), config.data(), listen.data(), const_cast<char*>("--nofork"),
                        const_cast<char*>("--nopidfile"), nullptr};
        posix_spawnp(&pid, "dbus-daemon", nullptr, nullptr, argv, environ);
        for (int i = 0; i < 500 && !std::filesystem::exists(folder + "/socket"); ++i) usleep(10000);
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // The socket exists a moment before the daemon answers on it.
        for (int i = 0; i < 500; ++i) {
            sd_bus* probe = nullptr;
            bool up = sd_bus_open_user(&probe) >= 0 && sd_bus_get_unique_name(probe, nullptr) >= 0;
            sd_bus_flush_close_unref(probe);
            if (up) break;
            usleep(10000);
        }
    }
    ~PrivateBus() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::filesystem::remove_all(folder);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
};

}  // namespace bench

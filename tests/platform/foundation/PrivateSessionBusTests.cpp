// Every private session bus of the project (the tests', the benchmarks', the demo's) starts from one
// configuration that names no service folder: a service installed on the machine is never listed as
// activatable, nor started. The service here is planted in the user's data folder, which the standard
// session configuration searches; that configuration lists it, so the plant is known to work.

#include <gtest/gtest.h>
#include <signal.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/PrivateBus.h"
#include "support/TestSupport.h"

namespace {

constexpr const char* kPlanted = "org.xqkit.PlantedService";

// What the bus at `address` answers: the names it could activate, and the error of starting the
// planted service (empty when it started).
struct Answers {
    bool reached = false;
    std::vector<std::string> activatable;
    std::string startError;
};

Answers ask(const std::string& address, bool start = true) {
    Answers answers;
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return answers;
    sd_bus_set_address(bus, address.c_str());
    sd_bus_set_bus_client(bus, 1);
    if (sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return answers;
    }
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ListActivatableNames", &error, &reply, "") >= 0) {
        answers.reached = true;
        char** names = nullptr;
        if (sd_bus_message_read_strv(reply, &names) >= 0 && names) {
            for (char** n = names; *n; ++n) {
                answers.activatable.emplace_back(*n);
                std::free(*n);
            }
            std::free(names);
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    error = SD_BUS_ERROR_NULL;
    reply = nullptr;
    if (start && sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "StartServiceByName", &error, &reply, "su", kPlanted, 0u) < 0)
        answers.startError = error.name ? error.name : "failed";
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return answers;
}

// A bus started by a command that forks the daemon and prints its address and process id.
struct ForkedBus {
    explicit ForkedBus(const std::vector<std::string>& argv) {
        auto run = xqtest::runProgram(argv);
        std::istringstream lines(run.output);
        std::string pidLine;
        std::getline(lines, address);
        std::getline(lines, pidLine);
        if (run.status == 0 && !pidLine.empty()) pid = std::stoi(pidLine);
    }
    ~ForkedBus() {
        if (pid > 0) ::kill(pid, SIGTERM);
    }
    ForkedBus(const ForkedBus&) = delete;
    ForkedBus& operator=(const ForkedBus&) = delete;
    std::string address;
    int pid = -1;
};

class PrivateSessionBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string services = home / "share/dbus-1/services";
        std::filesystem::create_directories(services);
        xqtest::writeFile(services + "/" + kPlanted + ".service", std::string("[D-BUS Service]\nName=") + kPlanted +
                                                                      "\nExec=/bin/sh -c 'touch " + marker() + "'\n");
        std::filesystem::create_directories(home / "bus");
    }
    std::string marker() const { return home / "started"; }
    void expectNothingActivated(const Answers& answers) {
        ASSERT_TRUE(answers.reached);
        EXPECT_EQ(answers.activatable, std::vector<std::string>{"org.freedesktop.DBus"});
        EXPECT_EQ(answers.startError, "org.freedesktop.DBus.Error.ServiceUnknown");
        EXPECT_FALSE(xqtest::fileExists(marker()));
    }

    xqtest::TempHome home;
    xqtest::ScopedEnv dataHome{"XDG_DATA_HOME", home / "share"};
};

}  // namespace

TEST_F(PrivateSessionBusTest, TheStandardSessionConfigurationWouldListThePlantedService) {
    ForkedBus bus({"dbus-daemon", "--session", "--address=unix:path=" + (home / "bus/standard"), "--fork",
                   "--print-address=1", "--print-pid=1"});
    if (bus.pid <= 0) GTEST_SKIP() << "no standard session configuration here";
    auto names = ask(bus.address, false).activatable;
    EXPECT_NE(std::find(names.begin(), names.end(), kPlanted), names.end());
}

TEST_F(PrivateSessionBusTest, TheTestsBusActivatesNothingInstalled) {
    xqtest::PrivateBus bus;
    ASSERT_TRUE(bus.running());
    expectNothingActivated(ask(bus.address()));
}

TEST_F(PrivateSessionBusTest, TheDemosBusActivatesNothingInstalled) {
    ForkedBus bus({XQ_PRIVATE_BUS_SCRIPT, home / "bus"});
    ASSERT_GT(bus.pid, 0);
    expectNothingActivated(ask(bus.address));
}

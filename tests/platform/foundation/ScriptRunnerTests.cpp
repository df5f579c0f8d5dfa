// Script runs against interpreters that misbehave: one whose child keeps its output open, one that
// never ends, one that stops itself, and several at once that must not hold up background work.
// The interpreters are small shell scripts that note their process number in a folder of the test.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/foundation/AppleScript.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "support/TestSupport.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class ScriptRunTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(pids); }
    void TearDown() override {
        // Whatever a case left running ends with it: each interpreter leads its own process group.
        for (pid_t pid : interpreters()) ::kill(-pid, SIGKILL);
    }

    // An interpreter that notes its process number, then runs `body`.
    void useInterpreter(const std::string& body) {
        const std::string path = home / "interpreter";
        xqtest::writeFile(path, "#!/bin/sh\necho $$ > \"$XQ_TEST_PIDS/$$\"\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        osascript.reset();  // the earlier setting restores its own earlier value first
        osascript = std::make_unique<xqtest::ScopedEnv>("XQ_TOOL_OSASCRIPT", path);
    }
    std::vector<pid_t> interpreters() const {
        std::vector<pid_t> list;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(pids, ignored))
            list.push_back(std::stoi(entry.path().filename()));
        return list;
    }
    // A run started without waiting, and its answer.
    std::future<ScriptRun> start() {
        auto promise = std::make_shared<std::promise<ScriptRun>>();
        runScript(script, nullptr, [promise](ScriptRun run) { promise->set_value(std::move(run)); });
        return promise->get_future();
    }
    static ScriptRun answer(std::future<ScriptRun>& future) {
        // A guard against a hang, not a measurement.
        EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return future.get();
    }
    // Whether the process is gone (or dead and waiting for its parent to collect it).
    static bool dead(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return true;
        auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
    }

    xqtest::TempHome home;
    std::string pids = home / "pids";
    std::string script = home / "script.scpt";
    xqtest::ScopedEnv pidFolder{"XQ_TEST_PIDS", pids};
    std::unique_ptr<xqtest::ScopedEnv> osascript;
};

}  // namespace

TEST_F(ScriptRunTest, TheTimeOutIsAMinuteUnlessTheEnvironmentSaysOtherwise) {
    struct Case {
        std::optional<std::string> setting;
        double seconds;
    };
    for (const auto& c :
         std::vector<Case>{{std::nullopt, 60}, {"2.5", 2.5}, {"0", 60}, {"-3", 60}, {"soon", 60}, {"5s", 60}}) {
        xqtest::ScopedEnv timeout("XQ_SCRIPT_TIMEOUT", c.setting);
        EXPECT_EQ(scriptTimeout(), c.seconds) << c.setting.value_or("(unset)");
    }
}

TEST_F(ScriptRunTest, ARunEndsWhenTheInterpreterExitsThoughItsChildHoldsTheOutput) {
    xqtest::writeFile(script, "");
    // The child inherits standard output and lives on; the interpreter answers and exits.
    useInterpreter(
        "(exec sleep 1000) &\necho '{\"type\": \"utxt\", \"value\": \"done\"}'\necho 'a warning' >&2\nexit 0");
    auto future = start();
    auto run = answer(future);
    EXPECT_FALSE(run.error) << run.error.value_or("");
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->stringValue(), "done");
}

TEST_F(ScriptRunTest, AnInterpreterThatDoesNotEndIsKilledWithItsGroupAtTheTimeOut) {
    xqtest::writeFile(script, "");
    xqtest::ScopedEnv timeout("XQ_SCRIPT_TIMEOUT", "0.25");
    struct Case {
        const char* what;
        std::string body;
    };
    for (const auto& c : std::vector<Case>{
             {"never ends", "exec sleep 1000"},
             {"stops itself", "echo partial\nkill -STOP $$\necho never"},
             {"waits for its own child", "sleep 1000 &\necho $! > \"$XQ_TEST_PIDS/$!\"\nwait"},
         }) {
        SCOPED_TRACE(c.what);
        fs::remove_all(pids);
        fs::create_directories(pids);
        useInterpreter(c.body);
        auto future = start();
        auto run = answer(future);
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.error, "The script did not finish within 0.25 seconds.");
        // The interpreter was collected, and everything in its group was killed with it.
        for (pid_t pid : interpreters()) {
            while (!dead(pid)) std::this_thread::yield();  // the kill is delivered asynchronously
            EXPECT_TRUE(dead(pid));
        }
    }
}

TEST_F(ScriptRunTest, RunsThatDoNotEndHoldUpNoBackgroundWork) {
    // The application's scripts folder, where user-script tasks live.
    auto app = xqtest::makeAppBundle(home / "Apps", "Scripted", "org.xqkit.ScriptRuns");
    Bundle::setMainForTesting(Bundle::withPath(app));
    const std::string folder = home / "Library/Application Scripts/org.xqkit.ScriptRuns";
    xqtest::writeFile(folder + "/Long.scpt", "");
    useInterpreter("exec sleep 1000");

    // More runs than the global queues have threads, through each way a script is run.
    const unsigned runs = std::max(2u, std::thread::hardware_concurrency()) + 1;
    std::vector<std::future<std::optional<std::string>>> ended;
    for (unsigned i = 0; i < runs; ++i) {
        auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
        ended.push_back(promise->get_future());
        if (i % 2 == 0) {
            auto task = UserAppleScriptTask::make(URL::fileURLWithPath(folder + "/Long.scpt"));
            ASSERT_TRUE(task);
            task->execute(std::nullopt, [promise](std::optional<AppleEventDescriptor>,
                                                  std::optional<std::string> error) { promise->set_value(error); });
        } else {
            auto loaded = AppleScript::load(URL::fileURLWithPath(folder + "/Long.scpt"));
            ASSERT_TRUE(loaded);
            loaded->executeAppleEvent(AppleEvent{"run"}, [promise](ScriptRun run) { promise->set_value(run.error); });
        }
    }
    std::promise<void> later;
    dispatch::global().async([&] { later.set_value(); });
    EXPECT_EQ(later.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "background work waited for the scripts";
    for (auto& run : ended)
        EXPECT_EQ(run.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "still running";

    // Ended from outside, each run is a script error.
    while (interpreters().size() < runs) std::this_thread::yield();  // each notes itself as it starts
    for (pid_t pid : interpreters()) ::kill(pid, SIGKILL);
    for (auto& run : ended) {
        ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(run.get(), "The script failed.");
    }
    Bundle::setMainForTesting(nullptr);
}

/*
 * Exercises starting child programs. Process runs bash scripts with piped streams and reports
 * their output, exit status and launch errors. launchDetached and spawnChild start children
 * directly, and the shared ChildReaper collects ended children either through the main RunLoop or
 * on request. Several tests check that nothing is left behind by comparing counts of /proc/self/fd
 * entries and by calling waitpid(-1, WNOHANG), which returns -1 once the process has no children
 * left. Because the reaper and the main loop are shared, tests that start detached children wait
 * until pendingCount reaches zero before checking.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "platform/foundation/ChildReaper.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/RunLoop.h"
#include "support/HostSignals.h"
#include "support/TestSupport.h"

using platform::Process;
using xqtest::HostSignals;
using xqtest::kCleanSignals;
using xqtest::signalState;

namespace {

// The iterator's own open directory is counted each time, so two counts taken this way can still
// be compared.
std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// The script is passed to bash with -c. Output is always piped, and standard error is piped unless
// another Stream is given.
std::shared_ptr<Process> bash(const std::string& script, Process::Stream err = Process::Stream::Pipe) {
    auto p = std::make_shared<Process>();
    p->executablePath = "/bin/bash";
    p->arguments = {"-c", script};
    p->standardOutput = Process::Stream::Pipe;
    p->standardError = err;
    return p;
}

}  // namespace

// A child filling both pipes far beyond their buffers at the same time must not stall: every byte of
// both streams arrives and the call returns after the exit.
TEST(Process, DrainsBothStreamsWhileTheChildRuns) {
    // The two writers run at once, one in the background: 100 MB of 'e' go to standard error and
    // 150 MB of 'o' go to standard output, each far larger than a pipe buffer. Reading only one
    // stream until its end would leave the other writer blocked.
    auto p = bash("head -c 100000000 /dev/zero | tr '\\0' e >&2 & head -c 150000000 /dev/zero | tr '\\0' o; wait");
    ASSERT_TRUE(p->run());
    p->waitUntilExit();
    EXPECT_EQ(p->terminationStatus(), 0);
    ASSERT_EQ(p->outputData().size(), 150000000u);
    ASSERT_EQ(p->errorData().size(), 100000000u);
    // Checking one byte at each end shows that neither stream received the other's bytes.
    EXPECT_EQ(p->outputData().bytes().back(), 'o');
    EXPECT_EQ(p->errorData().bytes().front(), 'e');
}

TEST(Process, ErrorCanShareTheOutputPipe) {
    // With ToOutput, all three writes land in the output pipe in order, giving "abc", and
    // errorData stays empty.
    auto p = bash("printf a; printf b >&2; printf c", Process::Stream::ToOutput);
    ASSERT_TRUE(p->run());
    p->waitUntilExit();
    EXPECT_EQ(p->outputData().toString(), "abc");
    EXPECT_TRUE(p->errorData().empty());
}

TEST(Process, NullInputReadsEndOfFile) {
    // With Null input, cat reads end of file at once, so the script goes on to print "done".
    auto p = bash("cat; echo done");
    p->standardInput = Process::Stream::Null;
    ASSERT_TRUE(p->run());
    p->waitUntilExit();
    EXPECT_EQ(p->outputData().toString(), "done\n");
}

TEST(Process, ReportsExitStatusAndKillingSignal) {
    auto exits = bash("exit 7");
    ASSERT_TRUE(exits->run());
    exits->waitUntilExit();
    EXPECT_EQ(exits->terminationStatus(), 7);
    EXPECT_EQ(exits->terminationReason(), Process::TerminationReason::Exit);

    // $$ is the shell's own pid, so bash kills itself. The status then holds the signal number
    // instead of an exit code.
    auto killed = bash("kill -KILL $$");
    ASSERT_TRUE(killed->run());
    killed->waitUntilExit();
    EXPECT_EQ(killed->terminationStatus(), SIGKILL);
    EXPECT_EQ(killed->terminationReason(), Process::TerminationReason::UncaughtSignal);
}

TEST(Process, LaunchFailuresAreDescribed) {
    xqtest::TempHome home;
    std::string plain = home / "plain.txt";
    xqtest::writeFile(plain, "not a program");
    ::chmod(plain.c_str(), 0644);
    // A missing file, a file with mode 0644 and a folder must each fail to launch. The last two
    // are both described as lacking permission, naming only the last path component.
    struct Case {
        std::string path;
        std::string description;
    } cases[] = {
        {"/nonexistent/tool", "The file “tool” doesn’t exist."},
        {plain, "The file “plain.txt” couldn’t be opened because you don’t have permission to view it."},
        {home.path(), "The file “" + std::filesystem::path(home.path()).filename().string() +
                          "” couldn’t be opened because you don’t have permission to view it."},
    };
    for (const auto& c : cases) {
        Process p;
        p.executablePath = c.path;
        p.standardOutput = Process::Stream::Pipe;
        std::string error;
        EXPECT_FALSE(p.run(&error)) << c.path;
        EXPECT_EQ(error, c.description);
    }
}

TEST(Process, SystemToolsAreMappedOrAbsent) {
    {
        // With XQ_TOOL_CODESIGN unset, this path resolves to nothing, and running it reports the
        // file as missing.
        xqtest::ScopedEnv none("XQ_TOOL_CODESIGN", std::nullopt);
        EXPECT_EQ(Process::resolveExecutable("/usr/bin/codesign"), std::nullopt);
        Process p;
        p.executablePath = "/usr/bin/codesign";
        std::string error;
        EXPECT_FALSE(p.run(&error));
        EXPECT_EQ(error, "The file “codesign” doesn’t exist.");
    }
    {
        // Setting the variable maps the same path to the configured program.
        xqtest::ScopedEnv configured("XQ_TOOL_CODESIGN", "/bin/echo");
        EXPECT_EQ(Process::resolveExecutable("/usr/bin/codesign"), "/bin/echo");
    }
    // /usr/bin/open maps to a program named xq-open, while /bin/ls has no mapping and comes back
    // unchanged.
    auto open = Process::resolveExecutable("/usr/bin/open");
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(std::filesystem::path(*open).filename(), "xq-open");
    EXPECT_EQ(Process::resolveExecutable("/bin/ls"), "/bin/ls");
}

// A command line run through bash finds `osascript` by name once one is configured.
TEST(Process, ConfiguredOsascriptIsFoundByBash) {
    xqtest::TempHome home;
    std::string fixture = home / "osascript";
    xqtest::writeFile(fixture, "#!/bin/sh\necho \"fixture: $*\"\n");
    ::chmod(fixture.c_str(), 0755);
    // The fixture prints its arguments, so the expected output proves that bash ran this
    // configured fixture when it looked up "osascript" by name.
    xqtest::ScopedEnv configured("XQ_TOOL_OSASCRIPT", fixture);
    auto p = bash("osascript -e 'tell application \"Finder\"'");
    ASSERT_TRUE(p->run());
    p->waitUntilExit();
    EXPECT_EQ(p->outputData().toString(), "fixture: -e tell application \"Finder\"\n");
}

TEST(Process, LeavesNoDescriptorOrChildBehind) {
    // Twenty rounds, each with one piped run and one failed launch that requested two pipes, must
    // leave the descriptor count where it started.
    std::size_t before = openDescriptorCount();
    for (int i = 0; i < 20; ++i) {
        auto p = bash("echo out; echo err >&2");
        ASSERT_TRUE(p->run());
        p->waitUntilExit();
        Process missing;
        missing.executablePath = "/nonexistent";
        missing.standardOutput = Process::Stream::Pipe;
        missing.standardError = Process::Stream::Pipe;
        EXPECT_FALSE(missing.run());
    }
    {
        // Dropped without waiting: the destructor still reaps it.
        auto p = bash("echo bye");
        ASSERT_TRUE(p->run());
    }
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // no child of ours is left
}

// A detached program runs in a session of its own; once it ends, the main loop collects it.
TEST(Process, DetachedLaunchIsCollectedByTheMainLoop) {
    xqtest::TempHome home;
    std::string marker = home / "ran";
    // The script writes fields 1 and 6 of /proc/self/stat, the pid and the session id, to the
    // marker given as $0. exec keeps the shell's pid for cut.
    ASSERT_TRUE(Process::launchDetached("/bin/sh", {"-c", "exec cut -d' ' -f1,6 /proc/self/stat > \"$0\"", marker}));
    auto& reaper = platform::ChildReaper::shared();
    // runUntil turns the main loop until the reaper has nothing pending, giving up after 10
    // seconds.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return reaper.pendingCount() == 0; }, 10.0));
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // collected, no zombie left
    auto stat = xqtest::readFile(marker);
    ASSERT_TRUE(stat.has_value());
    // The pid is the text before the first space. The expected line repeats it because the session
    // id must equal the pid.
    std::string pid = stat->substr(0, stat->find(' '));
    EXPECT_EQ(*stat, pid + " " + pid + "\n");  // it leads its own session
    std::string error;
    EXPECT_FALSE(Process::launchDetached("/nonexistent/app", {}, &error));
    EXPECT_EQ(error, "The file “app” doesn’t exist.");
}

// Every way of starting a program hands the child a clean signal state, whatever the host ignores
// or blocks.
TEST(Spawn, ChildrenStartWithDefaultSignalsAndNoMask) {
    HostSignals host;
    xqtest::TempHome home;
    {
        // exec makes cat the child process itself, so the status it prints is the spawned child's
        // own.
        auto p = bash("exec cat /proc/self/status");
        ASSERT_TRUE(p->run());
        p->waitUntilExit();
        EXPECT_EQ(signalState(p->outputData().toString()), kCleanSignals) << "Process";
    }
    {
        std::string out = home / "detached";
        ASSERT_TRUE(Process::launchDetached("/bin/sh", {"-c", "exec cat /proc/self/status > \"$0\"", out}));
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return platform::ChildReaper::shared().pendingCount() == 0; }, 10.0));
        EXPECT_EQ(signalState(xqtest::readFile(out).value_or("")), kCleanSignals) << "launchDetached";
    }
}

TEST(Spawn, OptionsReachTheChild) {
    xqtest::TempHome home;
    struct Case {
        const char* what;
        platform::SpawnOptions options;
        std::string expected;
    };
    // script builds options that run /bin/sh -c with output piped. Each case below then changes
    // one further option.
    auto script = [](const std::string& text) {
        platform::SpawnOptions o;
        o.executable = "/bin/sh";
        o.arguments = {"-c", text};
        o.output = platform::ChildStream::Pipe;
        return o;
    };
    // With sh -c, the first extra argument becomes $0, so "a b" and "$HOME" come back as $0 and $1
    // without splitting or expansion. The newSession case has an empty `expected` because its
    // output is compared with the child's pid at run time.
    Case cases[] = {
        {"arguments arrive unchanged", script("printf '%s|' \"$0\" \"$1\""), "a b|$HOME|"},
        {"the given environment is the whole environment", script("printf %s \"$ONLY:${HOME-none}\""), "1:none"},
        {"working folder", script("pwd"), home.path() + "\n"},
        {"standard error to the output pipe", script("printf out; printf err >&2"), "outerr"},
        {"standard input from /dev/null", script("cat; printf end"), "end"},
        {"a session of its own", script("set -- $(cat /proc/self/stat); printf %s \"$6\""), ""},
    };
    cases[0].options.arguments.insert(cases[0].options.arguments.end(), {"a b", "$HOME"});
    // The given list replaces the whole environment, so HOME is unset and the script prints
    // "none".
    cases[1].options.environment = std::vector<std::string>{"ONLY=1"};
    cases[2].options.workingDirectory = home.path();
    cases[3].options.error = platform::ChildStream::ToOutput;
    cases[4].options.input = platform::ChildStream::Null;
    cases[5].options.newSession = true;
    for (auto& c : cases) {
        platform::SpawnedChild child;
        ASSERT_EQ(platform::spawnChild(c.options, child), 0) << c.what;
        std::string out;
        char buffer[4096];
        ssize_t n;
        // The pipe is read until end of file before waitpid, so a child is never left blocked on a
        // full pipe while it is being waited for.
        while ((n = ::read(child.output.get(), buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
        if (c.options.newSession)
            EXPECT_EQ(out, std::to_string(child.pid)) << c.what;  // the shell's session is its own pid
        else
            EXPECT_EQ(out, c.expected) << c.what;
    }
    platform::SpawnOptions missing;
    missing.executable = "/nonexistent/tool";
    missing.output = platform::ChildStream::Pipe;
    platform::SpawnedChild child;
    // spawnChild returns an errno value, 0 on success; after a failure, `child` holds no output
    // descriptor.
    EXPECT_EQ(platform::spawnChild(missing, child), ENOENT);
    EXPECT_FALSE(child.output);
}

// The reaper collects through the main loop; a program whose loop never turns collects ended
// children on the next adoption or on request.
TEST(ChildReaper, CollectsEndedChildrenWithOrWithoutTheRunLoop) {
    auto& reaper = platform::ChildReaper::shared();
    // start only spawns /bin/true, leaving the collecting to the reaper once the child is adopted.
    auto start = [] {
        platform::SpawnOptions options;
        options.executable = "/bin/true";
        platform::SpawnedChild child;
        EXPECT_EQ(platform::spawnChild(options, child), 0);
        return child.pid;
    };
    // WNOWAIT waits for the exit but leaves the child collectable, so the reaper still has
    // something to collect.
    auto waitForExitWithoutCollecting = [](pid_t pid) {
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    };
    std::vector<pid_t> ended;
    pid_t first = start();
    reaper.adopt(first, [&](pid_t pid) { ended.push_back(pid); });
    waitForExitWithoutCollecting(first);
    // collectEnded collects without the run loop, calls the callback and returns how many children
    // it collected.
    EXPECT_EQ(reaper.collectEnded(), 1u);
    EXPECT_EQ(reaper.pendingCount(), 0u);

    pid_t second = start(), third = start();
    reaper.adopt(second, [&](pid_t pid) { ended.push_back(pid); });
    waitForExitWithoutCollecting(second);
    reaper.adopt(third, [&](pid_t pid) { ended.push_back(pid); });  // collects the second on the way
    // Adopting the third child collected the second, so only the third is still pending.
    EXPECT_EQ(reaper.pendingCount(), 1u);
    // The main loop collects the third child. The callbacks fired in order of collection, giving
    // first, second, third.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return reaper.pendingCount() == 0; }, 10.0));
    EXPECT_EQ(ended, (std::vector<pid_t>{first, second, third}));
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

// With SIGCHLD ignored the kernel reaps every child itself: the status is lost, and saying so is
// the only sound answer.
TEST(Process, StatusThatCannotBeLearntIsUnknown) {
    // While SIGCHLD is ignored, the kernel discards each child's status. The previous disposition
    // is restored right after the wait, before the checks.
    auto previous = std::signal(SIGCHLD, SIG_IGN);
    auto p = bash("exit 3");
    ASSERT_TRUE(p->run());
    p->waitUntilExit();
    std::signal(SIGCHLD, previous);
    EXPECT_EQ(p->terminationReason(), Process::TerminationReason::Unknown);
    // When the reason is Unknown, the status is reported as -1.
    EXPECT_EQ(p->terminationStatus(), -1);
}

#include "platform/foundation/ScriptRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "platform/runtime/Immortal.h"

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

void setNonBlocking(int fd) {
    if (fd < 0) return;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

struct ScriptRunner::Run {
    pid_t pid = -1;
    UniqueFd pidfd;
    UniqueFd pipes[2];  // standard output, standard error
    std::string bytes[2];
    bool tooLarge = false;
    SteadyClock::time_point deadline;
    bool killed = false;
    Completion completion;

    // Reads what a pipe holds now; closes it at its end. `all`: until nothing is left (after the
    // interpreter exited), but no more than a full pipe's worth a few times over, so a program that
    // keeps writing into the pipe it inherited cannot hold the run; else one read.
    void read(int which, bool all) {
        UniqueFd& fd = pipes[which];
        char buffer[65536];
        int reads = all ? 16 : 1;
        while (fd && reads-- > 0) {
            ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n > 0) {
                std::size_t room = kMaximumOutput - bytes[which].size();
                if (static_cast<std::size_t>(n) > room) tooLarge = true;
                bytes[which].append(buffer, std::min(room, static_cast<std::size_t>(n)));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            fd.reset();
        }
    }

    // Whether the interpreter has ended; reaps it when it has. Without a pidfd this is asked on
    // every turn of the loop.
    std::optional<ScriptRunOutcome> reap() {
        int status = 0;
        pid_t waited;
        while ((waited = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (waited == 0) return std::nullopt;
        ScriptRunOutcome outcome;
        if (waited != pid) {
            // Gone, but its status was not ours to learn (a host that ignores SIGCHLD).
            outcome.ending = ScriptRunOutcome::Ending::Unknown;
        } else if (killed) {
            outcome.ending = ScriptRunOutcome::Ending::TimedOut;
        } else if (WIFSIGNALED(status)) {
            outcome.ending = ScriptRunOutcome::Ending::Signal;
            outcome.status = WTERMSIG(status);
        } else {
            outcome.ending = ScriptRunOutcome::Ending::Exit;
            outcome.status = WEXITSTATUS(status);
        }
        // Drain what is there now, then let go: whatever still holds the pipes does not hold the run.
        for (int which = 0; which < 2; ++which) {
            read(which, true);
            pipes[which].reset();
        }
        outcome.output = Data::fromString(bytes[0]);
        outcome.error = Data::fromString(bytes[1]);
        outcome.outputTooLarge = tooLarge;
        return outcome;
    }

    void killGroup() {
        if (killed) return;
        killed = true;
        // The interpreter leads its own group: this ends it and whatever it started there, stopped or not.
        ::kill(-pid, SIGKILL);
    }
};

ScriptRunner& ScriptRunner::shared() {
    // Immortal: runs may still be under way when the process ends.
    static Immortal<ScriptRunner> runner;
    return runner.get();
}

ScriptRunner::ScriptRunner() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ScriptRunner::~ScriptRunner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
}

void ScriptRunner::wake() {
    std::uint64_t one = 1;
    if (wakeFd_) (void)!::write(wakeFd_.get(), &one, sizeof one);
}

int ScriptRunner::start(const std::string& executable, const std::vector<std::string>& arguments, double timeoutSeconds,
                        Completion completion) {
    SpawnOptions options;
    options.executable = executable;
    options.arguments = arguments;
    options.newProcessGroup = true;
    options.input = ChildStream::Null;
    options.output = ChildStream::Pipe;
    options.error = ChildStream::Pipe;
    SpawnedChild child;
    if (int rc = spawnChild(options, child)) return rc;

    auto run = std::make_unique<Run>();
    run->pid = child.pid;
    run->pidfd = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0)));
    run->pipes[0] = std::move(child.output);
    run->pipes[1] = std::move(child.error);
    for (auto& pipe : run->pipes) setNonBlocking(pipe.get());
    run->deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                             std::chrono::duration<double>(std::max(timeoutSeconds, 0.0)));
    run->completion = std::move(completion);
    {
        std::lock_guard lock(mutex_);
        incoming_.push_back(std::move(run));
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    }
    wake();
    return 0;
}

void ScriptRunner::loop() {
    std::vector<std::unique_ptr<Run>> runs;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            for (auto& run : incoming_) runs.push_back(std::move(run));
            incoming_.clear();
            if (stopping_) break;
        }

        // Time-outs first: a killed interpreter ends at once and is reaped below.
        auto now = SteadyClock::now();
        for (auto& run : runs)
            if (now >= run->deadline) run->killGroup();

        // Ended interpreters.
        for (auto& run : runs) {
            auto outcome = run->reap();
            if (!outcome) continue;
            auto completion = std::move(run->completion);
            run.reset();
            if (completion) completion(std::move(*outcome));
        }
        runs.erase(std::remove(runs.begin(), runs.end(), nullptr), runs.end());

        // Wait for output, an ending, a new run or the next deadline.
        std::vector<pollfd> polls{{wakeFd_.get(), POLLIN, 0}};
        std::vector<std::pair<Run*, int>> owners{{nullptr, -1}};
        auto next = SteadyClock::time_point::max();
        bool withoutPidfd = false;
        for (auto& run : runs) {
            if (run->pidfd) {
                polls.push_back({run->pidfd.get(), POLLIN, 0});
                owners.emplace_back(run.get(), -1);
            } else {
                withoutPidfd = true;
            }
            for (int which = 0; which < 2; ++which)
                if (run->pipes[which]) {
                    polls.push_back({run->pipes[which].get(), POLLIN, 0});
                    owners.emplace_back(run.get(), which);
                }
            if (!run->killed) next = std::min(next, run->deadline);
        }
        int timeout = -1;
        if (next != SteadyClock::time_point::max()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(next - SteadyClock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
        // Without a pidfd (an old kernel) an ending is only seen by asking: every tenth of a second.
        if (withoutPidfd) timeout = timeout < 0 ? 100 : std::min(timeout, 100);
        if (::poll(polls.data(), polls.size(), timeout) < 0) continue;
        for (std::size_t i = 0; i < polls.size(); ++i) {
            if (!polls[i].revents) continue;
            auto [run, which] = owners[i];
            if (!run) {
                std::uint64_t count;
                (void)!::read(wakeFd_.get(), &count, sizeof count);
            } else if (which >= 0) {
                run->read(which, false);
            }
        }
    }
    // Stopping (a runner that is not the shared one going away): nothing outlives it.
    for (auto& run : runs) {
        run->killGroup();
        while (!run->reap()) ::poll(nullptr, 0, 10);
    }
}

}  // namespace platform

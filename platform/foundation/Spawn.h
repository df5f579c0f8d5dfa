#pragma once

// The one way the platform starts a program: posix_spawn with a list of options. Everything that
// starts a process (Process, detached launches, the workspace's applications) goes through
// `spawnChild`, so every child gets the same treatment:
//
// - an empty signal mask and the default disposition of every signal, whatever ours are: a host
//   that ignores SIGPIPE or SIGCHLD, or blocks a signal, does not pass that on;
// - none of our descriptors (all are close-on-exec) beyond the three standard streams;
// - the environment the caller gives, else ours unchanged: what a child should find there (the
//   simulated system's stand-ins for its commands) is the caller's business (Process::childEnvironment).
//
// Who reaps the child is the caller's choice: wait for it (Process::waitUntilExit), or hand it to the
// ChildReaper.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

// A file descriptor with one owner, closed when the owner goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Where one of the child's standard streams goes.
enum class ChildStream {
    Inherit,   // our own descriptor
    Null,      // /dev/null
    Pipe,      // a new pipe; our end is handed back in SpawnedChild
    ToOutput,  // standard error only: wherever standard output goes
};

struct SpawnOptions {
    // The file to run; it is also the child's argv[0].
    std::string executable;
    // argv[1...].
    std::vector<std::string> arguments;
    // The child's whole environment ("NAME=value" entries); absent: ours.
    std::optional<std::vector<std::string>> environment;
    // The folder the child starts in; absent: ours.
    std::optional<std::string> workingDirectory;
    // The child leads a session of its own (no controlling terminal, not in our process group), so
    // it outlives a terminal's interrupt meant for us.
    bool newSession = false;
    // The child leads a process group of its own (its process number is the group's), so it can be
    // ended together with everything it started: kill(-pid, ...). Implied by a new session.
    bool newProcessGroup = false;
    ChildStream input = ChildStream::Inherit;
    ChildStream output = ChildStream::Inherit;
    ChildStream error = ChildStream::Inherit;
};

struct SpawnedChild {
    pid_t pid = -1;
    UniqueFd input;   // write end of the child's standard input, when it is a pipe
    UniqueFd output;  // read end of its standard output (with standard error when that goes there)
    UniqueFd error;   // read end of its standard error, when that is a pipe of its own
};

// Starts the child described by `options`. Answers 0 and fills `child`, or the errno value of the
// failure (the program missing or not executable, no pipe or process left) and leaves `child` empty.
int spawnChild(const SpawnOptions& options, SpawnedChild& child);

}  // namespace platform

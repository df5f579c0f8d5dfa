/*
 * Starts a private dbus-daemon on a socket in a fresh temporary folder, reads the address it
 * prints, exports that address as DBUS_SESSION_BUS_ADDRESS and reconnects the distributed
 * notification center; the destructor undoes these steps and removes the folder last. NoBus points
 * the same variable at a socket path that does not exist. PeerProcess spawns a program whose
 * output goes to a nonblocking pipe. Its wait methods run the main run loop and, on each pass,
 * drain the pipe into complete lines, so this process keeps handling its own events while it
 * waits.
 */
#include "support/PrivateBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/RunLoop.h"

extern char** environ;

namespace xqtest {

namespace fs = std::filesystem;

PrivateBus::PrivateBus() {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable NUL-terminated buffer
    // rather than the string's own storage.
    std::string pattern = (fs::temp_directory_path() / "xqbus-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = buffer.data();
    int out[2];
    // The read end is close-on-exec so the daemon does not inherit it; the dup2 onto descriptor 1
    // gives the child a copy without that flag.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The configuration every private bus shares: no service folder, so nothing installed on the
    // machine is ever activated; a test that needs a service stands in for it.
    std::string config = std::string("--config-file=") + XQ_PRIVATE_BUS_CONFIG;
    std::string address = "--address=unix:path=" + folder_ + "/socket";
    // endingWithTheTest puts setpriv in front, so the daemon gets SIGTERM if the test dies before
    // the destructor runs.
    auto args = endingWithTheTest({"dbus-daemon", config, address, "--print-address", "--nofork", "--nopidfile"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Only the child now holds the write end, so a daemon that exits without printing gives end of
    // file instead of a hang.
    close(out[1]);
    // On a failed spawn the environment is left untouched and running() is false; the destructor
    // still reconnects and removes the folder.
    if (rc != 0) {
        pid_ = -1;
        close(out[0]);
        return;
    }
    // The daemon prints its address once it listens.
    std::string line;
    char c;
    pollfd pfd{out[0], POLLIN, 0};
    while (::poll(&pfd, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    address_ = line;
    env_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address_);
    // Reconnecting after the variable is set lets the center find the new bus.
    platform::DistributedNotificationCenter::defaultCenter().reconnect();
}

void PrivateBus::stopDaemon() {
    // pid_ is -1 after a failed start or an earlier stop, so the destructor's call does nothing
    // then.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    // Reaping here means the daemon has exited before the folder holding its socket is removed.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

PrivateBus::~PrivateBus() {
    platform::DistributedNotificationCenter::defaultCenter().reconnect();
    env_.reset();
    stopDaemon();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(folder_, ignored);
}

NoBus::NoBus() {
    env_ =
        std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", std::string("unix:path=/nonexistent/xq-no-bus-here"));
    platform::DistributedNotificationCenter::defaultCenter().reconnect();
}

NoBus::~NoBus() {
    env_.reset();
    platform::DistributedNotificationCenter::defaultCenter().reconnect();
}

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         bool withError) {
    int out[2];
    // If the pipe cannot be made, pid_ and fd_ stay -1 and started() answers false.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (withError) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<std::string> envStrings;
    // Inherited entries whose name is a key of `env` are dropped and the given pairs appended,
    // e.g. env {"LANG": "C"} replaces the inherited LANG entry.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (!env.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
    }
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = argv;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    // posix_spawn does no PATH search, so argv[0] must be a path to the program.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    fd_ = out[0];
    // Nonblocking, so readAvailable's loop ends when read fails on an empty pipe instead of
    // blocking the run loop.
    fcntl(fd_, F_SETFL, O_NONBLOCK);
}

PeerProcess::~PeerProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
}

// Reads until the pipe is empty or closed and splits on '\n'; text after the last newline waits in
// partial_, e.g. "a\nb" gives the line "a" and keeps "b".
void PeerProcess::readAvailable() {
    char buffer[4096];
    ssize_t n;
    while (fd_ >= 0 && (n = read(fd_, buffer, sizeof buffer)) > 0) {
        partial_.append(buffer, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = partial_.find('\n')) != std::string::npos) {
            lines_.push_back(partial_.substr(0, nl));
            partial_.erase(0, nl + 1);
        }
    }
}

// Searches every line read so far, so a line that arrived before the call also counts.
bool PeerProcess::waitForLine(const std::string& line, double timeout) {
    return platform::RunLoop::main().runUntil(
        [&] {
            readAvailable();
            return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
        },
        timeout);
}

bool PeerProcess::waitForLines(std::size_t count, double timeout) {
    return platform::RunLoop::main().runUntil(
        [&] {
            readAvailable();
            return lines_.size() >= count;
        },
        timeout);
}

// Once reaped, pid_ is -1 and later calls return the stored status at once; a process that never
// started gives -1.
int PeerProcess::wait(double timeout) {
    if (pid_ <= 0) return status_;
    bool exited = platform::RunLoop::main().runUntil(
        [&] {
            readAvailable();
            int status = 0;
            // With WNOHANG, waitpid answers 0 while the child runs, so the run loop keeps turning.
            if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
            // A signal death is 128 plus the signal number, e.g. SIGTERM (15) gives 143.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid_ = -1;
            return true;
        },
        timeout);
    // One last read picks up output written just before the exit.
    readAvailable();
    return exited ? status_ : -1;
}

std::string peerProgram() { return XQ_TEST_PEER; }

}  // namespace xqtest

/*
 * Starts a child process with posix_spawn as `SpawnOptions` describes. `spawnChild` opens a pipe
 * for each stream asked for as a pipe and turns each stream's choice into a file action on 0, 1 or
 * 2. It resets the signal mask and dispositions, sets the optional session or process group, then
 * spawns. The parent's pipe ends go into `SpawnedChild`. `Pipe` and `Attributes` release their
 * descriptors and option objects on every return, so an early failure leaks nothing.
 */
#include "platform/foundation/Spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {

// Closes the descriptor held now, if any, before taking the new one.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

// The pointers point into `texts`' own buffers, so `texts` must stay alive and unchanged until the
// spawn; the trailing null ends the list, as exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    list.reserve(texts.size() + 1);
    for (auto& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

struct Pipe {
    UniqueFd read, write;
    // Close-on-exec at both ends: the child gets its end through dup2 onto 0, 1 or 2 only.
    int open(bool forOutput) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
        read.reset(fds[0]);
        write.reset(fds[1]);
        // A larger pipe means fewer wake-ups when a child writes a lot.
        if (forOutput) ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
        return 0;
    }
};

// posix_spawn's two option objects, released whatever happens.
struct Attributes {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    Attributes() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~Attributes() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

}  // namespace

int spawnChild(const SpawnOptions& options, SpawnedChild& child) {
    // Cleared first, so a failed start leaves `child` empty.
    child = SpawnedChild();
    Pipe in, out, err;
    ChildStream error = options.error;
    // Resolves where standard error goes. If output is Null and error is ToOutput, error becomes
    // Null and opens /dev/null on 2 by itself. If output is also ToOutput, error falls back to
    // Inherit.
    if (error == ChildStream::ToOutput)
        error = options.output == ChildStream::ToOutput ? ChildStream::Inherit : options.output;
    if (options.input == ChildStream::Pipe)
        if (int rc = in.open(false)) return rc;
    if (options.output == ChildStream::Pipe)
        if (int rc = out.open(true)) return rc;
    // Tests the unresolved choice: error routed to an output pipe shares that pipe (below) instead
    // of getting one of its own.
    if (options.error == ChildStream::Pipe)
        if (int rc = err.open(true)) return rc;

    Attributes spawn;
    auto route = [&](ChildStream stream, int target, int pipeEnd) {
        switch (stream) {
            case ChildStream::Inherit:
            case ChildStream::ToOutput: break;
            case ChildStream::Null:
                // Standard input is opened read-only, the two outputs write-only.
                posix_spawn_file_actions_addopen(&spawn.actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY,
                                                 0);
                break;
            case ChildStream::Pipe: posix_spawn_file_actions_adddup2(&spawn.actions, pipeEnd, target); break;
        }
    };
    route(options.input, 0, in.read.get());
    route(options.output, 1, out.write.get());
    if (options.error == ChildStream::ToOutput && options.output == ChildStream::Pipe)
        posix_spawn_file_actions_adddup2(&spawn.actions, out.write.get(), 2);
    else
        route(error, 2, err.write.get());
    if (options.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&spawn.actions, options.workingDirectory->c_str());

    // Every signal back to its default, none blocked (SIGKILL and SIGSTOP cannot be changed anyway).
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A new session also starts a new process group, so the explicit group is only needed without
    // one.
    if (options.newSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.newProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 means the child's own process number becomes its group's.
        posix_spawnattr_setpgroup(&spawn.attributes, 0);
    }
    posix_spawnattr_setflags(&spawn.attributes, flags);

    std::vector<std::string> argvTexts;
    argvTexts.reserve(options.arguments.size() + 1);
    argvTexts.push_back(options.executable);
    argvTexts.insert(argvTexts.end(), options.arguments.begin(), options.arguments.end());
    auto argv = pointers(argvTexts);
    // A copy, because `pointers` needs strings whose buffers it can hand out as non-const.
    std::optional<std::vector<std::string>> envTexts = options.environment;
    std::vector<char*> envp;
    if (envTexts) envp = pointers(*envTexts);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, options.executable.c_str(), &spawn.actions, &spawn.attributes, argv.data(),
                           envTexts ? envp.data() : environ);
    if (rc != 0) return rc;
    // The child's ends close here, so our reads see the end once the child (and whatever it passed
    // them to) is done.
    child.pid = pid;
    child.input = std::move(in.write);
    child.output = std::move(out.read);
    child.error = std::move(err.read);
    return 0;
}

}  // namespace platform

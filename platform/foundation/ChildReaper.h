#pragma once

// Reaps the children nobody waits for: the applications the workspace starts and detached launches.
//
// Each adopted child gets a pidfd, watched as a source of the main run loop; when the child ends the
// loop collects it, with no thread per child. A program whose main loop does not run (a command-line
// tool, a thread blocked in a modal wait) does not pile up zombies either: every adoption first
// collects the adopted children that have ended, and `collectEnded` does so on request.
//
// A child reaped by someone else (a host that ignores SIGCHLD lets the kernel reap them all) simply
// leaves the list.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

class FileDescriptorSource;

class ChildReaper {
public:
    // The process-wide reaper; never destroyed.
    static ChildReaper& shared();

    // Called once the child is gone (collected here or reaped elsewhere), on the main thread.
    using Ended = std::function<void(pid_t pid)>;

    // Takes over reaping `pid`, a child of this process that has not been waited for.
    void adopt(pid_t pid, Ended ended = nullptr);
    // Collects every adopted child that has ended, without waiting; answers how many.
    std::size_t collectEnded();
    // Adopted children not collected yet.
    std::size_t pendingCount() const;

    ChildReaper() = default;
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

private:
    struct Child {
        Ended ended;
        std::shared_ptr<FileDescriptorSource> source;
    };
    // Reaps `pid` when it has ended; true when it is gone.
    static bool reapIfEnded(pid_t pid);
    void finish(pid_t pid);

    mutable std::mutex mutex_;
    std::map<pid_t, Child> children_;
};

}  // namespace platform

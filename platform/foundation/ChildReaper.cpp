#include "platform/foundation/ChildReaper.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Spawn.h"
#include "platform/runtime/Immortal.h"

namespace platform {

ChildReaper& ChildReaper::shared() {
    // Immortal: the main run loop may still hold the reaper's sources when the process ends.
    static Immortal<ChildReaper> reaper;
    return reaper.get();
}

bool ChildReaper::reapIfEnded(pid_t pid) {
    while (true) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == 0) return info.si_pid != 0;
        if (errno == EINTR) continue;
        return true;  // ECHILD: reaped elsewhere, gone all the same
    }
}

void ChildReaper::adopt(pid_t pid, Ended ended) {
    if (pid <= 0) return;
    collectEnded();
    auto fd = std::make_shared<UniqueFd>(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    std::shared_ptr<FileDescriptorSource> source;
    if (*fd) {
        // The source's callback owns the pidfd, so it stays open for as long as the loop may poll it.
        source = std::make_shared<FileDescriptorSource>(fd->get(), POLLIN, [this, pid, fd](short) {
            if (reapIfEnded(pid)) finish(pid);
        });
    }
    {
        std::lock_guard lock(mutex_);
        children_[pid] = Child{std::move(ended), source};
    }
    // Without a pidfd (an old kernel) the child is collected by the next sweep.
    if (source) RunLoop::main().addFileDescriptor(source, RunLoopMode::Common);
}

void ChildReaper::finish(pid_t pid) {
    Child child;
    {
        std::lock_guard lock(mutex_);
        auto it = children_.find(pid);
        if (it == children_.end()) return;
        child = std::move(it->second);
        children_.erase(it);
    }
    if (child.source) {
        child.source->invalidate();
        RunLoop::main().removeFileDescriptor(child.source);
    }
    if (!child.ended) return;
    if (RunLoop::main().isCurrent())
        child.ended(pid);
    else
        RunLoop::main().perform([ended = std::move(child.ended), pid] { ended(pid); });
}

std::size_t ChildReaper::collectEnded() {
    std::vector<pid_t> pids;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : children_) pids.push_back(entry.first);
    }
    std::size_t collected = 0;
    for (pid_t pid : pids)
        if (reapIfEnded(pid)) {
            finish(pid);
            ++collected;
        }
    return collected;
}

std::size_t ChildReaper::pendingCount() const {
    std::lock_guard lock(mutex_);
    return children_.size();
}

}  // namespace platform

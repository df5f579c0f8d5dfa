#pragma once

// Child processes: one executable with its arguments, started through `spawnChild` (so with a clean
// signal state), with standard input, output and error each inherited, sent to the null device, or
// collected through a pipe.
//
// `waitUntilExit` drains every pipe with poll while the child runs, so a child that writes hundreds
// of megabytes on either stream never blocks; it returns once the child has exited and every pipe
// has reached its end. The caller's thread reaps the child itself, so no run loop needs to turn. No
// descriptor of ours leaks into the child (all are close-on-exec) and none outlives the object.
//
// Paths of the system's own tools are mapped to what serves them here: "/usr/bin/open" is our
// `xq-open` program; "/usr/bin/codesign" and "osascript" exist only when configured through
// XQ_TOOL_CODESIGN / XQ_TOOL_OSASCRIPT.

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Spawn.h"
#include "platform/runtime/Object.h"

namespace platform {

// Where `waitUntilExit` puts what the child writes on one pipe, as it arrives.
class PipeReader {
public:
    virtual ~PipeReader() = default;
    // Room for the next read at the end of what was received so far, possibly empty. A read that
    // brings more than fits lands beside it and is then copied into `room(n)`.
    virtual std::span<char> room() = 0;
    // Room for `n` more bytes at least.
    virtual std::span<char> room(std::size_t n) = 0;
    // `n` bytes were written at the start of the room last given.
    virtual void received(std::size_t n) = 0;
};

// One buffer that reads land in directly and that becomes the answer (a std::string or a byte
// vector): its reserve grows by doubling, so a large output is moved about once in all while it
// grows, and is neither gathered in blocks nor copied again once read. The reserve grows only when
// data that does not fit has arrived (never for a read that then finds the end). Room for reads is
// laid out within the reserve (zero-filled, which is the first touch of the memory) a quarter
// megabyte at a time, so memory no read fills is never touched and each read lands in memory that
// is still in the cache.
template <class Bytes>
class GrowingBuffer {
public:
    static constexpr std::size_t kStep = 256 << 10;
    std::span<char> room() {
        if (bytes_.size() == used_ && bytes_.capacity() > used_)
            bytes_.resize(std::min(bytes_.capacity(), used_ + kStep));
        return {data() + used_, bytes_.size() - used_};
    }
    std::span<char> room(std::size_t n) {
        if (bytes_.size() - used_ < n) {
            if (bytes_.capacity() - used_ < n) bytes_.reserve(std::max(2 * bytes_.capacity(), used_ + n));
            bytes_.resize(std::min(bytes_.capacity(), used_ + std::max(n, kStep)));
        }
        return {data() + used_, bytes_.size() - used_};
    }
    void commit(std::size_t n) { used_ += n; }
    char* data() { return reinterpret_cast<char*>(bytes_.data()); }
    const char* data() const { return reinterpret_cast<const char*>(bytes_.data()); }
    std::size_t size() const { return used_; }
    // Drops the first `n` bytes received (moving only what was received after them).
    void dropFront(std::size_t n) {
        if (n == 0) return;
        std::memmove(data(), data() + n, used_ - n);
        used_ -= n;
    }
    // What was received, the buffer left empty.
    Bytes take() {
        bytes_.resize(used_);
        used_ = 0;
        return std::move(bytes_);
    }

private:
    Bytes bytes_;
    std::size_t used_ = 0;
};

class Process : public Object {
public:
    // Inherit, Null (/dev/null, "none"), Pipe (read by waitUntilExit; on standard input: an input
    // that ends at once), ToOutput (standard error only: wherever standard output goes).
    using Stream = ChildStream;
    // Unknown: the child is gone but its status could not be learnt (a host that ignores SIGCHLD
    // lets the kernel reap it); the status then reads -1.
    enum class TerminationReason { Exit, UncaughtSignal, Unknown };

    Process() = default;
    ~Process() override;

    std::string executablePath;
    std::vector<std::string> arguments;
    Stream standardInput = Stream::Inherit;
    Stream standardOutput = Stream::Inherit;
    Stream standardError = Stream::Inherit;

    // Starts the child. On failure answers false and fills `error` with a description in the
    // platform's wording ("The file “x” doesn’t exist.").
    bool run(std::string* error = nullptr);
    // Collects the pipes to their end and reaps the child. Safe to call more than once.
    void waitUntilExit();
    // The same, handing what arrives on the output and error pipes to `output` and `error` instead
    // of keeping it as outputData() / errorData().
    void waitUntilExit(PipeReader& output, PipeReader& error);

    bool isRunning() const { return pid_ > 0 && !exited_; }
    pid_t processIdentifier() const { return pid_; }
    // The exit status, or the signal number when the child was killed.
    int terminationStatus() const { return status_; }
    TerminationReason terminationReason() const { return reason_; }

    // What the child wrote to its pipes (standard error is empty when it went to the output pipe).
    const Data& outputData() const { return output_; }
    const Data& errorData() const { return error_; }

    // Starts `path` with `arguments` fully detached: a session of its own, input from /dev/null, not
    // waited for; the ChildReaper collects it when it ends. Answers false with `error` filled when it
    // cannot be started.
    static bool launchDetached(const std::string& path, const std::vector<std::string>& arguments,
                               std::string* error = nullptr);

    // The file that serves `path` on this system: the path itself for ordinary programs, the mapped
    // tool for the system's own ones, absent when such a tool is not available.
    static std::optional<std::string> resolveExecutable(const std::string& path);
    // Resolves `path` (as above) into `resolved` when it names an executable file: 0, else the errno
    // value that says why not (for launchErrorDescription).
    static int launchableExecutable(const std::string& path, std::string& resolved);
    // The folder holding our own helper programs (xq-open, ...), absent when none is found.
    static std::optional<std::string> toolsDirectory();
    // The environment of the programs we start, as the simulated system gives it: ours, with the
    // stand-ins for system commands (`defaults`) at the front of PATH and a bash function standing in
    // for `osascript` when XQ_TOOL_OSASCRIPT names one. Absent when ours serves unchanged.
    static std::optional<std::vector<std::string>> childEnvironment();
    // Description of a launch failure for `path` from an errno value.
    static std::string launchErrorDescription(const std::string& path, int error);

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    TerminationReason reason_ = TerminationReason::Exit;
    UniqueFd out_, err_;
    Data output_, error_;
};

}  // namespace platform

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

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Spawn.h"
#include "platform/runtime/Object.h"

namespace platform {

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

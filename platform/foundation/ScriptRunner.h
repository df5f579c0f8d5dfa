#pragma once

// Runs of script interpreters, watched by one thread of their own so that no queue's thread waits
// for an interpreter. A run is started at once (in a process group of its own, standard input from
// /dev/null, both outputs through pipes) and its completion is called on the runner's thread when it
// has ended:
//
// - when the interpreter exits, whatever its outputs hold at that moment is read and the pipes are
//   closed, so a grandchild that keeps a pipe open does not hold the answer back;
// - when the time-out passes first (an interpreter that never ends, or that stopped itself), its whole
//   process group is killed and the run is reported as timed out;
// - each output keeps at most kMaximumOutput bytes; the rest is read and dropped, and the run says so.
//
// Completions must be short: they run on the thread that watches every other run.

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Spawn.h"

namespace platform {

struct ScriptRunOutcome {
    enum class Ending { Exit, Signal, TimedOut, Unknown };
    Ending ending = Ending::Unknown;
    int status = -1;  // the exit status, or the signal number
    Data output, error;
    bool outputTooLarge = false;  // one of the outputs passed kMaximumOutput
};

class ScriptRunner {
public:
    static constexpr std::size_t kMaximumOutput = std::size_t(16) << 20;
    using Completion = std::function<void(ScriptRunOutcome)>;

    static ScriptRunner& shared();

    // Starts `executable` (already resolved) with `arguments`; answers 0, or the errno value of a
    // failed start (the completion is then never called).
    int start(const std::string& executable, const std::vector<std::string>& arguments, double timeoutSeconds,
              Completion completion);

    ScriptRunner();
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

private:
    struct Run;
    void loop();
    void wake();

    std::mutex mutex_;
    std::vector<std::unique_ptr<Run>> incoming_;
    bool stopping_ = false;
    UniqueFd wakeFd_;
    std::thread thread_;
};

}  // namespace platform

#pragma once

// What a started child must not inherit from its host: the host ignores and blocks signals of its own
// (HostSignals), and the child's /proc status shows none of them (signalState, kCleanSignals).

#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace xqtest {

// The child's signal state as /proc shows it: "SigBlk: ..." and "SigIgn: ..." lines.
inline std::string signalState(const std::string& statusText) {
    std::string lines;
    std::size_t start = 0;
    while (start < statusText.size()) {
        auto end = statusText.find('\n', start);
        if (end == std::string::npos) end = statusText.size();
        std::string line = statusText.substr(start, end - start);
        if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:")) {
            // Signals 32 and 33 belong to the C library (thread cancellation and set-id calls); it
            // keeps them from every program's reach, posix_spawn's resets included.
            auto mask = std::stoull(line.substr(8), nullptr, 16) & ~0x180000000ull;
            char text[17];
            std::snprintf(text, sizeof text, "%016llx", mask);
            lines += line.substr(0, 8) + text + "\n";
        }
        start = end + 1;
    }
    return lines;
}

inline const std::string kCleanSignals = "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n";

// Ignores SIGPIPE and SIGHUP and blocks SIGUSR1 for the scope, as a host program may.
class HostSignals {
public:
    HostSignals() {
        pipe_ = std::signal(SIGPIPE, SIG_IGN);
        hup_ = std::signal(SIGHUP, SIG_IGN);
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &block, &mask_);
    }
    ~HostSignals() {
        std::signal(SIGPIPE, pipe_);
        std::signal(SIGHUP, hup_);
        pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    }

private:
    void (*pipe_)(int);
    void (*hup_)(int);
    sigset_t mask_;
};

}  // namespace xqtest

// Command execution beside the bare system calls doing the same work.
//
//   BM_ExecuteCMD_true                     ExecuteCMD("true"): bash started, two pipes drained
//   BM_ExecuteCMD_true_Baseline            posix_spawn + poll + read of "/bin/bash -c true" with the
//                                          same two pipes
//   BM_ExecuteCustomCMD_cat64MiB           ExecuteCustomCMD("/bin/cat", {file}) of a 64 MiB text file,
//                                          UTF-8 check and trim included
//   BM_ExecuteCustomCMD_cat64MiB_Baseline  posix_spawn + poll + read loop of the same child into a
//                                          string, nothing else

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BareRun.h"
#include "XQKit/Process.h"

using namespace XQKit;
using bench::bareRun;

namespace {

// 64 MiB, that is 67,108,864 bytes.
constexpr std::size_t kFileSize = 64u << 20;

const std::string& bigFile() {
    // Created once on first use; the process id in the name keeps simultaneous runs from sharing a
    // file.
    static const std::string path = [] {
        std::string p = "/tmp/xq-bench-cat-" + std::to_string(getpid());
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::vector<char> line(1 << 20, 'a');
        // Newlines sit at offsets 0, 64, 128 and so on of each 1 MiB block, so the file starts
        // with a newline and ends with an 'a'; 64 blocks make kFileSize.
        for (std::size_t i = 0; i < line.size(); i += 64) line[i] = '\n';
        for (std::size_t written = 0; written < kFileSize; written += line.size())
            std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

void BM_ExecuteCMD_true(benchmark::State& state) {
    for (auto _ : state) {
        auto out = ExecuteCMD("true");
        if (!out) state.SkipWithError("ExecuteCMD failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ExecuteCMD_true)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ExecuteCMD_true_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        std::string out, err;
        if (bareRun({"/bin/bash", "-c", "true"}, out, err) != 0) state.SkipWithError("spawn failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ExecuteCMD_true_Baseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ExecuteCustomCMD_cat64MiB(benchmark::State& state) {
    const std::string& path = bigFile();
    for (auto _ : state) {
        auto out = ExecuteCustomCMD("/bin/cat", {path});
        // One byte short is accepted because trimming can drop the file's leading newline:
        // 67,108,863 + 1 is not below kFileSize.
        if (!out || out->size() + 1 < kFileSize) state.SkipWithError("cat output incomplete");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_ExecuteCustomCMD_cat64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExecuteCustomCMD_cat64MiB_Baseline(benchmark::State& state) {
    const std::string& path = bigFile();
    for (auto _ : state) {
        std::string out, err;
        // bareRun returns the raw wait status, so 0 means the child exited with code 0; no
        // trimming happens here, so the size must match exactly.
        if (bareRun({"/bin/cat", path}, out, err) != 0 || out.size() != kFileSize) state.SkipWithError("cat failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_ExecuteCustomCMD_cat64MiB_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Calling bigFile here creates the file if no benchmark used it, then removes it either way.
    std::remove(bigFile().c_str());
    return 0;
}

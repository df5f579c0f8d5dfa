// Restoring access to a path under a stored folder grant (ten grants stored) beside a bare stat() of
// that path. The grant lookup reads the store, walks up the path, resolves the bookmark (one stat when
// the item is where it was) and records the access.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "XQKit/XQFileAccess.h"
#include "platform/appkit/UserResponses.h"
#include "platform/foundation/URL.h"

using namespace XQKit;
namespace fs = std::filesystem;

namespace {

struct Fixture {
    std::string home, target;
    Fixture() {
        char pattern[] = "/tmp/xq-bench-access-XXXXXX";
        home = ::mkdtemp(pattern);
        ::setenv("HOME", home.c_str(), 1);
        auto* access = &XQFileAccess::shared();
        for (int i = 0; i < 10; ++i) {
            std::string folder = home + "/grant" + std::to_string(i);
            fs::create_directories(folder + "/Documents");
            platform::UserResponses::shared().answer(
                platform::UserResponse::ok({platform::URL::fileURLWithPath(folder, true)}));
            access->requestAccess(folder, false);
        }
        target = home + "/grant7/Documents";
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_LoadAccessUnderAGrant(benchmark::State& state) {
    auto& f = fixture();
    auto* access = &XQFileAccess::shared();
    for (auto _ : state) {
        // Each call records one more start for the same path; the record does not grow.
        benchmark::DoNotOptimize(access->loadAccess(f.target));
    }
}
BENCHMARK(BM_LoadAccessUnderAGrant)->UseRealTime();

void BM_LoadAccessUnderAGrant_Baseline(benchmark::State& state) {
    auto& f = fixture();
    struct stat st {};
    for (auto _ : state) benchmark::DoNotOptimize(::stat(f.target.c_str(), &st));
}
BENCHMARK(BM_LoadAccessUnderAGrant_Baseline)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

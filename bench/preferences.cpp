// Large preference domains. Each domain holds keys "key000000", ... with integers and texts in turn,
// as the binary file UserDefaults writes.
//
//   BM_DefaultsColdRead100000             one key read from a 100,000-key domain that another process
//                                         has just replaced (the file's times moved), so it is loaded
//                                         and parsed again
//   BM_DefaultsColdRead10_10000Times      the same 10,000 times over a 10-key domain: the same number of
//                                         keys in all, so the pair's ratio is how much more a key costs
//                                         in a large domain
//   BM_DefaultsColdRead100000_VsCodec     the first again, beside
//   BM_LibplistColdRead100000             libplist reading the same file and looking the key up
//   BM_DefaultsSetSynchronize100000       one key set and the 100,000-key domain synchronised
//   BM_DefaultsSetSynchronize10_10000Times  the same 10,000 times over a 10-key domain
//   BM_DefaultsSetSynchronize100000_VsCodec the first again, beside
//   BM_LibplistSetWrite100000             libplist setting the key in a loaded dictionary, writing it
//                                         and renaming the file into place
//
// bench/plistlib_reference.py measures python3's plistlib on the same shape of domain.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"

using platform::UserDefaults;
using platform::Value;

namespace {

std::string keyName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "key%06d", i);
    return name;
}

Value valueFor(int i) { return i % 2 ? Value("value " + std::to_string(i)) : Value(i); }

const std::string& home() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/xq-bench-defaults-XXXXXX";
        std::string made = ::mkdtemp(pattern);
        ::setenv("HOME", made.c_str(), 1);
        return made;
    }();
    return folder;
}

// The suite of `keys` keys, written once.
struct Domain {
    std::shared_ptr<UserDefaults> defaults;
    std::string path;
    std::int64_t stamp = 0;

    explicit Domain(int keys) {
        home();
        defaults = UserDefaults::suite("bench.keys" + std::to_string(keys));
        for (int i = 0; i < keys; ++i) defaults->set(keyName(i), valueFor(i));
        defaults->synchronize();
        path = defaults->path();
    }
    // As another process replacing the file would: its times move, so the next read loads it.
    void touch() {
        ++stamp;
        timespec times[2] = {{1000000 + stamp / 1000000000, stamp % 1000000000}, {0, 0}};
        times[1] = times[0];
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
};

Domain& domain(int keys) {
    static Domain small(10), large(100000);
    return keys == 10 ? small : large;
}

void coldRead(Domain& d, const std::string& key) {
    d.touch();
    Value value = d.defaults->object(key);
    if (value.isAbsent()) std::abort();
    benchmark::DoNotOptimize(value);
}

void BM_DefaultsColdRead100000(benchmark::State& state) {
    auto& d = domain(100000);
    std::string key = keyName(54321);
    for (auto _ : state) coldRead(d, key);
}
BENCHMARK(BM_DefaultsColdRead100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DefaultsColdRead100000)
    ->Name("BM_DefaultsColdRead100000_VsCodec")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DefaultsColdRead10_10000Times(benchmark::State& state) {
    auto& d = domain(10);
    std::string key = keyName(5);
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i) coldRead(d, key);
}
BENCHMARK(BM_DefaultsColdRead10_10000Times)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<char> fileBytes(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    ::fstat(fd, &info);
    std::vector<char> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t used = 0;
    while (used < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return bytes;
}

void BM_LibplistColdRead100000(benchmark::State& state) {
    auto& d = domain(100000);
    std::string key = keyName(54321);
    for (auto _ : state) {
        auto bytes = fileBytes(d.path);
        plist_t root = nullptr;
        plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
        plist_t item = root ? plist_dict_get_item(root, key.c_str()) : nullptr;
        if (!item) std::abort();
        char* text = nullptr;
        plist_get_string_val(item, &text);
        benchmark::DoNotOptimize(text);
        std::free(text);
        plist_free(root);
    }
}
BENCHMARK(BM_LibplistColdRead100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void setSynchronize(Domain& d, const std::string& key, std::int64_t& counter) {
    d.defaults->set(key, Value(++counter));
    if (!d.defaults->synchronize()) std::abort();
}

void BM_DefaultsSetSynchronize100000(benchmark::State& state) {
    auto& d = domain(100000);
    std::string key = keyName(54320);
    std::int64_t counter = 0;
    for (auto _ : state) setSynchronize(d, key, counter);
}
BENCHMARK(BM_DefaultsSetSynchronize100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DefaultsSetSynchronize100000)
    ->Name("BM_DefaultsSetSynchronize100000_VsCodec")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DefaultsSetSynchronize10_10000Times(benchmark::State& state) {
    auto& d = domain(10);
    std::string key = keyName(4);
    std::int64_t counter = 0;
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i) setSynchronize(d, key, counter);
}
BENCHMARK(BM_DefaultsSetSynchronize10_10000Times)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibplistSetWrite100000(benchmark::State& state) {
    auto& d = domain(100000);
    std::string key = keyName(54320);
    std::string temporary = d.path + ".libplist";
    auto bytes = fileBytes(d.path);
    plist_t root = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    std::uint64_t counter = 0;
    for (auto _ : state) {
        plist_dict_set_item(root, key.c_str(), plist_new_uint(++counter));
        char* out = nullptr;
        std::uint32_t length = 0;
        plist_to_bin(root, &out, &length);
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, out, length) != static_cast<ssize_t>(length)) std::abort();
        ::close(fd);
        plist_to_bin_free(out);
        if (::rename(temporary.c_str(), (d.path + ".copy").c_str()) != 0) std::abort();
    }
    plist_free(root);
}
BENCHMARK(BM_LibplistSetWrite100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(home(), ignored);
    return 0;
}

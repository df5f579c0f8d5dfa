// Request and reply between two processes through XQCFNotificationCenter, beside a ping-pong of raw
// sd-bus signals between the same two processes, both on a private session bus; and a burst of
// 10,000 notifications from the other process, checked to arrive complete and in order, beside a
// burst of 10,000 raw sd-bus signals between the same two processes.
//
// The program is its own peer: started with --xqcf-peer or --raw-peer it answers instead.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PrivateBus.h"
#include "XQKit/XQCFNotificationCenter.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/RunLoop.h"

using namespace XQKit;

// Declared here for posix_spawn in Peer, which hands the child this process's environment,
// including the DBUS_SESSION_BUS_ADDRESS that PrivateBus sets, so the peer joins the same private
// bus.
extern char** environ;

namespace {

// Number of notifications or signals in one burst, shared by the peer that sends them and the
// benchmark that counts them.
constexpr int kBurst = 10000;
// Absolute path of this program, set first in main; Peer starts it again by this path because
// posix_spawn does not search PATH.
std::string gSelf;

// An empty object whose only use is as the observer identity passed to addObserver and
// postCFNotification.
class Token : public platform::Object {};

// ---- the peer ----------------------------------------------------------------------------------

int xqcfPeer() {
    // Three observers: "bench.ask" echoes its user info back as the reply, "bench.burst" posts
    // kBurst "bench.item" notifications numbered 0 to 9999, and "bench.quit" ends the loop below.
    auto center = XQCFNotificationCenter::shared();
    auto self = std::make_shared<Token>();
    bool done = false;
    center->addObserver(
        self, "bench.ask",
        [](const XQUserInfo& info, const XQCFNotificationCenter::ReplyFunction& reply) { reply(info); });
    center->addObserver(self, "bench.burst", XQCFNotificationCenter::ReceiveHandler([center](const XQUserInfo&) {
                            for (int i = 0; i < kBurst; ++i)
                                center->postCFNotification("bench.item", platform::Dictionary{{"i", i}});
                        }));
    center->addObserver(self, "bench.quit",
                        XQCFNotificationCenter::ReceiveHandler([&](const XQUserInfo&) { done = true; }));
    // Observers are registered and incoming traffic processed before "ready" is written, and
    // Peer's constructor blocks until it reads that line, so the benchmark posts only after this
    // point.
    platform::DistributedNotificationCenter::defaultCenter().processIncoming();
    // The run loop waits in 60-second slices, repeated until "bench.quit" sets done, so an idle
    // peer stays up for as long as the benchmark runs.
    write(1, "ready\n", 6);
    while (!done) platform::RunLoop::main().runUntil([&] { return done; }, 60.0);
    return 0;
}

constexpr const char* kPath = "/bench";
constexpr const char* kInterface = "org.xqkit.Bench";

// Echoes each Ping's sequence number as a Pong; UINT32_MAX is the stop value the raw baselines
// send at their end, and it makes the peer exit instead.
int rawPong(sd_bus_message* m, void* userdata, sd_bus_error*) {
    std::uint32_t seq = 0;
    sd_bus_message_read(m, "u", &seq);
    auto* bus = static_cast<sd_bus*>(userdata);
    if (seq == UINT32_MAX) std::exit(0);
    sd_bus_emit_signal(bus, kPath, kInterface, "Pong", "u", seq);
    sd_bus_flush(bus);
    return 0;
}

// Emits the whole burst first and flushes once after, so the signals leave in order 0 to 9999 in
// one stretch.
int rawBurst(sd_bus_message*, void* userdata, sd_bus_error*) {
    auto* bus = static_cast<sd_bus*>(userdata);
    for (std::uint32_t i = 0; i < kBurst; ++i) sd_bus_emit_signal(bus, kPath, kInterface, "Item", "u", i);
    sd_bus_flush(bus);
    return 0;
}

// The bus pointer is also the userdata of both handlers, which emit their signals on it.
int rawPeer() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return 1;
    sd_bus_add_match(bus, nullptr, "type='signal',path='/bench',interface='org.xqkit.Bench',member='Ping'", rawPong,
                     bus);
    sd_bus_add_match(bus, nullptr, "type='signal',path='/bench',interface='org.xqkit.Bench',member='Burst'", rawBurst,
                     bus);
    write(1, "ready\n", 6);
    while (true) {
        // sd_bus_process returns a positive value when it handled a message and 0 when nothing is
        // pending; only then does the loop block in sd_bus_wait.
        int r = sd_bus_process(bus, nullptr);
        if (r < 0) return 1;
        if (r == 0) sd_bus_wait(bus, UINT64_MAX);
    }
}

// ---- the bus and the peer process --------------------------------------------------------------

struct Peer {
    // Starts this program in the given peer mode with its stdout on a pipe and returns once the
    // peer writes "ready" or 10 seconds pass; the destructor sends SIGTERM and reaps it.
    pid_t pid = -1;
    explicit Peer(const char* mode) {
        int out[2];
        // dup2 clears O_CLOEXEC on the child's fd 1, so only that copy of the write end reaches
        // the peer.
        pipe2(out, O_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char* argv[] = {gSelf.data(), const_cast<char*>(mode), nullptr};
        posix_spawn(&pid, gSelf.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        char buffer[16];
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 10000) > 0) (void)!read(out[0], buffer, sizeof buffer);
        close(out[0]);
    }
    ~Peer() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

// ---- the benchmarks ----------------------------------------------------------------------------

void BM_XQCF_RequestReply(benchmark::State& state) {
    // Declared before peer, so the bus address is set before the peer starts, and peer is
    // destroyed first, while the bus still runs.
    bench::PrivateBus bus;
    platform::DistributedNotificationCenter::defaultCenter().reconnect();
    Peer peer("--xqcf-peer");
    auto center = XQCFNotificationCenter::shared();
    auto self = std::make_shared<Token>();
    // answered starts at -1, so the first wait cannot be met before a real reply carrying seq 1
    // arrives.
    std::int64_t sent = 0, answered = -1;
    auto& loop = platform::RunLoop::main();
    for (auto _ : state) {
        ++sent;
        center->postCFNotification("bench.ask", platform::Dictionary{{"seq", sent}}, self, [&](const XQUserInfo& info) {
            if (info) answered = platform::Value(*info)["seq"].integerValue().value_or(-1);
        });
        // A reply not received within 10 seconds ends the run with an error instead of hanging.
        if (!loop.runUntil([&] { return answered == sent; }, 10.0)) {
            state.SkipWithError("no reply");
            break;
        }
    }
    // Lets the peer's loop end on its own; ~Peer still sends SIGTERM after.
    center->postCFNotification("bench.quit");
    center->removeAllObservers();
}
BENCHMARK(BM_XQCF_RequestReply)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Stores the Pong's sequence number in the uint32_t passed as userdata, which is got in the
// ping-pong benchmark.
int rawReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    sd_bus_message_read(m, "u", static_cast<std::uint32_t*>(userdata));
    return 0;
}

void BM_Baseline_RawSdBusPingPong(benchmark::State& state) {
    bench::PrivateBus bus;
    Peer peer("--raw-peer");
    sd_bus* conn = nullptr;
    sd_bus_open_user(&conn);
    std::uint32_t got = 0, seq = 0;
    sd_bus_add_match(conn, nullptr, "type='signal',path='/bench',interface='org.xqkit.Bench',member='Pong'", rawReply,
                     &got);
    for (auto _ : state) {
        ++seq;
        sd_bus_emit_signal(conn, kPath, kInterface, "Ping", "u", seq);
        sd_bus_flush(conn);
        while (got != seq) {
            int r = sd_bus_process(conn, nullptr);
            if (r < 0) break;
            if (r == 0) sd_bus_wait(conn, UINT64_MAX);
        }
    }
    // The stop value that makes rawPong exit the peer.
    sd_bus_emit_signal(conn, kPath, kInterface, "Ping", "u", UINT32_MAX);
    sd_bus_flush_close_unref(conn);
}
BENCHMARK(BM_Baseline_RawSdBusPingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The other process posts 10,000 notifications at once; all must arrive, in order.
void BM_XQCF_Burst10000(benchmark::State& state) {
    bench::PrivateBus bus;
    platform::DistributedNotificationCenter::defaultCenter().reconnect();
    Peer peer("--xqcf-peer");
    auto center = XQCFNotificationCenter::shared();
    auto self = std::make_shared<Token>();
    // next is reset at each iteration, but inOrder is not, so one wrong or missing number fails
    // every later iteration too.
    int next = 0;
    bool inOrder = true;
    center->addObserver(self, "bench.item", XQCFNotificationCenter::ReceiveHandler([&](const XQUserInfo& info) {
                            if (!info || platform::Value(*info)["i"].integerValue() != next) inOrder = false;
                            ++next;
                        }));
    auto& loop = platform::RunLoop::main();
    for (auto _ : state) {
        next = 0;
        center->postCFNotification("bench.burst");
        if (!loop.runUntil([&] { return next >= kBurst; }, 60.0) || !inOrder) {
            state.SkipWithError("burst incomplete or out of order");
            break;
        }
    }
    // The count reached in the last iteration: kBurst after a complete run, fewer when it stopped
    // early.
    state.counters["delivered"] = next;
    state.SetItemsProcessed(state.iterations() * kBurst);
    center->postCFNotification("bench.quit");
    center->removeAllObservers();
}
BENCHMARK(BM_XQCF_Burst10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shared with rawItem through userdata: the number expected next and whether every number so far
// matched.
struct RawBurst {
    std::uint32_t next = 0;
    bool inOrder = true;
};

int rawItem(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* burst = static_cast<RawBurst*>(userdata);
    std::uint32_t i = 0;
    sd_bus_message_read(m, "u", &i);
    if (i != burst->next) burst->inOrder = false;
    ++burst->next;
    return 0;
}

void BM_Baseline_RawSdBusBurst10000(benchmark::State& state) {
    bench::PrivateBus bus;
    Peer peer("--raw-peer");
    sd_bus* conn = nullptr;
    sd_bus_open_user(&conn);
    RawBurst burst;
    sd_bus_add_match(conn, nullptr, "type='signal',path='/bench',interface='org.xqkit.Bench',member='Item'", rawItem,
                     &burst);
    for (auto _ : state) {
        burst.next = 0;
        sd_bus_emit_signal(conn, kPath, kInterface, "Burst", "");
        sd_bus_flush(conn);
        while (burst.next < kBurst) {
            int r = sd_bus_process(conn, nullptr);
            if (r < 0) break;
            if (r == 0) sd_bus_wait(conn, UINT64_MAX);
        }
        // The wait loop also ends on a processing error, so the count is checked again here.
        if (burst.next < kBurst || !burst.inOrder) {
            state.SkipWithError("burst incomplete or out of order");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    // The raw peer has no quit signal of its own; the Ping stop value ends it.
    sd_bus_emit_signal(conn, kPath, kInterface, "Ping", "u", UINT32_MAX);
    sd_bus_flush_close_unref(conn);
}
BENCHMARK(BM_Baseline_RawSdBusBurst10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Peer modes are checked before benchmark::Initialize, so a peer never parses or runs
    // benchmarks.
    gSelf = std::filesystem::canonical("/proc/self/exe").string();
    if (argc > 1 && std::strcmp(argv[1], "--xqcf-peer") == 0) return xqcfPeer();
    if (argc > 1 && std::strcmp(argv[1], "--raw-peer") == 0) return rawPeer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

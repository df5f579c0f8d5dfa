// The run loop: timers on the manual clock, modes, work from other threads, file-descriptor sources.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <thread>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "support/TestSupport.h"

using namespace platform;

// Each case drives the shared main loop under a manual clock. Advancing through the scope also
// fires timers that fall due, while advancing clock() alone only moves the time.
class RunLoopTest : public ::testing::Test {
protected:
    xqtest::ManualClockScope clock;
    RunLoop& loop = RunLoop::main();
};

TEST_F(RunLoopTest, TimersFireInOrderOnTheManualClock) {
    std::vector<std::string> fired;
    auto once = Timer::make(1.5, false, [&](const auto&) { fired.push_back("once"); });
    auto repeating = Timer::make(1.0, true, [&](const auto&) { fired.push_back("tick"); });
    loop.addTimer(once);
    loop.addTimer(repeating);
    // Over 3.2 seconds the repeating timer is due at 1, 2 and 3 and the one-shot at 1.5, giving
    // tick, once, tick, tick. After firing, the one-shot is no longer valid.
    clock.advance(3.2);
    EXPECT_EQ(fired, (std::vector<std::string>{"tick", "once", "tick", "tick"}));
    EXPECT_FALSE(once->isValid());
    repeating->invalidate();
    clock.advance(5);
    EXPECT_EQ(fired.size(), 4u);
}

TEST_F(RunLoopTest, ModesDecideWhatRuns) {
    int defaultFired = 0, commonFired = 0;
    loop.addTimer(Timer::make(1, false, [&](const auto&) { ++defaultFired; }), RunLoopMode::Default);
    loop.addTimer(Timer::make(1, false, [&](const auto&) { ++commonFired; }), RunLoopMode::Common);
    clock.clock().advance(2);
    // Both timers are due but not yet fired. A ModalPanel pass runs only the Common timer, and the
    // Default one waits for a Default pass.
    loop.runPending(RunLoopMode::ModalPanel);
    EXPECT_EQ(defaultFired, 0);
    EXPECT_EQ(commonFired, 1);
    loop.runPending(RunLoopMode::Default);
    EXPECT_EQ(defaultFired, 1);
}

TEST_F(RunLoopTest, MainQueueWorkFromOtherThreadsAndCancelledDelays) {
    int ran = 0;
    std::thread([&] { dispatch::main().async([&] { ++ran; }); }).join();
    auto cancelled = dispatch::main().asyncAfter(1.0, [&] { ran += 100; });
    dispatch::main().asyncAfter(1.0, [&] { ran += 10; });
    // Of the two delayed blocks only the uncancelled +10 remains, so ran is 1 after the immediate
    // pass and 11 a second later.
    cancelled->cancel();
    loop.runPending();
    EXPECT_EQ(ran, 1);
    clock.advance(1.0);
    EXPECT_EQ(ran, 11);

    std::atomic<bool> onPool{false};
    dispatch::global().async([&] { dispatch::main().async([&] { onPool = true; }); });
    // The block hops from a pool thread back to the main queue, so the loop must keep running
    // until it arrives, with 10 as the bound.
    EXPECT_TRUE(loop.runUntil([&] { return onPool.load(); }, 10));
}

TEST_F(RunLoopTest, FileDescriptorSourcesWakeTheLoop) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string got;
    auto source = std::make_shared<FileDescriptorSource>(fds[0], POLLIN, [&](short) {
        char buffer[16];
        auto n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    });
    loop.addFileDescriptor(source);
    std::thread([&] { (void)!write(fds[1], "hi", 2); }).join();
    EXPECT_TRUE(loop.runUntil([&] { return got == "hi"; }, 10));
    loop.removeFileDescriptor(source);
    close(fds[0]);
    close(fds[1]);
}

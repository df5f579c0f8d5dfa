/*
 * These tests drive the Async helpers with a manual clock: repeating and one-shot timers that hold
 * an owner weakly, retiming after a wake notification, debounce and once actions, cancellable
 * delayed blocks, and the main and global queues. Advancing ManualClockScope fires the main run
 * loop's due timers, and now() gives seconds since the fixture was built, so expected times are
 * exact. The line "timer deinit" on stdout shows that a timer's target was released.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "XQKit/Async.h"
#include "XQKit/WeakTimerTarget.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/RunLoop.h"
#include "support/TestSupport.h"

using namespace XQKit;

using platform::RunLoop;
using platform::Timer;

namespace {

class AsyncTest : public ::testing::Test {
protected:
    double now() const { return RunLoop::main().now() - start; }
    xqtest::TempHome home;
    xqtest::ManualClockScope clock;
    // Declared after clock, so start is read from the manual clock and now() begins at 0.
    double start = RunLoop::main().now();
};

}  // namespace

// The block runs while the owner lives; at the first tick after the owner goes, the timer stops
// instead of calling the block.
TEST_F(AsyncTest, TimerStopsAtTheFirstTickAfterItsOwnerIsGone) {
    auto owner = std::make_shared<platform::Object>();
    std::vector<double> ticks;
    auto timer = Async::timer(1.0, owner, platform::Value("info"), true, [&](const std::shared_ptr<Timer>& t) {
        EXPECT_EQ(t->userInfo, platform::Value("info"));
        ticks.push_back(now());
    });
    RunLoop::main().addTimer(timer);
    std::weak_ptr<Timer> weakTimer = timer;
    // From here only the run loop keeps the timer alive, so weakTimer can show when it is freed.
    timer.reset();  // the run loop keeps it
    clock.advance(2.0);
    EXPECT_EQ(ticks, (std::vector<double>{1.0, 2.0}));

    owner.reset();
    testing::internal::CaptureStdout();
    clock.advance(1.0);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "timer deinit\n");  // the target went with the timer
    EXPECT_EQ(ticks.size(), 2u);
    EXPECT_TRUE(weakTimer.expired());
}

// A one-shot timer fires once at 0.5 s, then is invalid and its target is released, even though
// the owner is still alive.
TEST_F(AsyncTest, OneShotTimerFiresOnceAndReleasesItsTarget) {
    auto owner = std::make_shared<platform::Object>();
    int ticks = 0;
    auto timer = Async::timer(0.5, owner, platform::Value(), false, [&](const std::shared_ptr<Timer>&) { ++ticks; });
    RunLoop::main().addTimer(timer);
    testing::internal::CaptureStdout();
    clock.advance(3.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "timer deinit\n");
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer->isValid());
}

// Two seconds after the wake notification the next fire moves to "now + interval": with a 2-second
// timer and a wake at 1 s, the ticks come at 2, then 5 (instead of 4), then every 2 seconds.
TEST_F(AsyncTest, TimerRetimesAfterWake) {
    auto owner = std::make_shared<platform::Object>();
    std::vector<double> ticks;
    auto timer = Async::timer(2.0, owner, platform::Value(), true,
                              [&](const std::shared_ptr<Timer>&) { ticks.push_back(now()); });
    RunLoop::main().addTimer(timer);
    clock.advance(1.0);
    platform::Workspace::shared()->notificationCenter().post(platform::kWorkspaceDidWakeNotification);
    clock.advance(6.0);
    EXPECT_EQ(ticks, (std::vector<double>{2.0, 5.0, 7.0}));
    testing::internal::CaptureStdout();
    // Invalidating the timer and dropping the last reference, then running pending work, lets the
    // target be released.
    timer->invalidate();
    timer.reset();
    RunLoop::main().runPending();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "timer deinit\n");
}

// Calls at 0, 0.5 and 0.9 make a single burst; the action runs 1.0 s after the last call, at 1.9.
TEST_F(AsyncTest, DebounceRunsOnceAfterTheLastCallOfABurst) {
    std::vector<double> runs;
    auto debounced = Async::debounceAction(1.0, [&] { runs.push_back(now()); });
    debounced();
    clock.advance(0.5);
    debounced();
    clock.advance(0.4);
    debounced();
    clock.advance(3.0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0], 1.9, 1e-9);
    debounced();  // a new burst after the counter was reset
    clock.advance(1.0);
    EXPECT_EQ(runs.size(), 2u);
}

// The leading call runs at once, at 0. Every call restarts the quiet period, so only a call a full
// second after the previous one runs again.
TEST_F(AsyncTest, OnceActionRunsOnTheLeadingCallAndAfterAQuietPeriod) {
    std::vector<double> runs;
    auto once = Async::onceAction(1.0, [&] { runs.push_back(now()); });
    once();
    clock.advance(0.5);
    once();
    clock.advance(0.7);
    once();  // at 1.2: the quiet period restarted at 0.5, so still inside a burst
    clock.advance(1.3);
    once();  // at 2.5: a full second after 1.2
    clock.advance(2.0);
    EXPECT_EQ(runs, (std::vector<double>{0.0, 2.5}));
}

// The block cancelled before its 1.0 s deadline never runs; the kept block runs at 1.5, and
// std::to_string prints six decimals.
TEST_F(AsyncTest, AfterRunsOnTimeUnlessCancelled) {
    std::vector<std::string> ran;
    auto kept = Async::after(1.5, [&] { ran.push_back("kept@" + std::to_string(now())); });
    auto cancelled = Async::after(1.0, [&] { ran.push_back("cancelled"); });
    clock.advance(0.5);
    cancelled->cancel();
    clock.advance(1.0);
    EXPECT_EQ(ran, std::vector<std::string>{"kept@1.500000"});
    EXPECT_FALSE(kept->isCancelled());
}

TEST_F(AsyncTest, MainAndGlobalQueues) {
    std::vector<std::string> order;
    Async::main([&] { order.push_back("main"); });
    order.push_back("caller");  // main() never runs the block in place
    // The main-queue block runs only when the run loop processes pending work, after the caller's
    // own line.
    RunLoop::main().runPending();
    EXPECT_EQ(order, (std::vector<std::string>{"caller", "main"}));

    std::atomic<bool> offMain{false};
    bool thenOnMain = false;
    // The first block runs off the main thread; the second then runs on the main thread and sees
    // the first block's result.
    Async::global(
        Async::QoS::Utility, [&] { offMain = !RunLoop::main().isCurrent(); },
        [&] { thenOnMain = RunLoop::main().isCurrent() && offMain; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return thenOnMain; }, 10.0));
}

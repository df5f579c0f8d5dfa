/*
 * Wraps the platform dispatch queues and timers for XQKit's asynchronous helpers. `after` returns
 * the work item it schedules, so the caller can cancel it. `timer` hands ticks to a
 * WeakTimerTarget, which holds only a weak reference to the owner. The two action wrappers each
 * share one counter between the returned closure and the blocks it schedules on the main queue;
 * those blocks compare the counter with the value they captured to tell whether a newer call has
 * come.
 */
#include "XQKit/Async.h"

#include <cstdint>

#include "XQKit/WeakTimerTarget.h"

namespace XQKit {

namespace Async {

// The block is wrapped in a work item so that cancelling the returned pointer stops it before it
// runs.
std::shared_ptr<platform::dispatch::WorkItem> after(double seconds, Block block) {
    auto item = std::make_shared<platform::dispatch::WorkItem>(std::move(block));
    platform::dispatch::main().asyncAfter(seconds, item);
    return item;
}

platform::dispatch::Queue& main(Block block) {
    auto& queue = platform::dispatch::main();
    queue.async(std::move(block));
    return queue;
}

platform::dispatch::Queue& global(QoS qos, Block block) {
    auto& queue = platform::dispatch::global(qos);
    queue.async(std::move(block));
    return queue;
}

platform::dispatch::Queue& global(QoS qos, Block block, Block mainBlock) {
    auto& queue = platform::dispatch::global(qos);
    // `mainBlock` is submitted only after `block` returns on the global queue.
    queue.async([block = std::move(block), mainBlock = std::move(mainBlock)] {
        block();
        platform::dispatch::main().async(mainBlock);
    });
    return queue;
}

std::shared_ptr<platform::Timer> timer(double interval, std::weak_ptr<void> owner, const platform::Value& userInfo,
                                       bool repeats,
                                       std::function<void(const std::shared_ptr<platform::Timer>&)> handler) {
    auto target = WeakTimerTarget::make();
    target->handler = std::move(handler);
    target->target = std::move(owner);
    // The timer retains its target until it is invalidated, and sends it "fire" on each tick.
    auto made = platform::Timer::make(
        interval, repeats, [target](const std::shared_ptr<platform::Timer>& t) { target->perform("fire", t); });
    made->userInfo = userInfo;
    target->timer = made;
    return made;
}

std::function<void()> debounceAction(double interval, std::function<void()> action) {
    auto counter = std::make_shared<std::int64_t>(0);
    return [interval, action = std::move(action), counter] {
        // Each call bumps the counter, and only the check scheduled by the latest call still
        // matches. Example: calls at 0, 0.1 and 0.2 with interval 0.5 leave the counter at 3. The
        // checks at 0.5 and 0.6 captured 1 and 2 and do nothing; the one at 0.7 runs `action` and
        // resets the counter.
        std::int64_t n = ++*counter;
        platform::dispatch::main().asyncAfter(interval, [action, counter, n] {
            if (*counter != n) return;
            action();
            *counter = 0;
        });
    };
}

std::function<void()> onceAction(double interval, std::function<void()> action) {
    auto counter = std::make_shared<std::int64_t>(0);
    return [interval, action = std::move(action), counter] {
        // The action runs only when no call has come within the last interval. Example, interval
        // 1: calls at 0 and 0.5 run `action` once. The reset at 1.0 captured 1 but sees 2 and does
        // nothing; the reset at 1.5 clears the counter, so a call at 1.6 runs `action` again.
        if (*counter == 0) action();
        std::int64_t n = ++*counter;
        platform::dispatch::main().asyncAfter(interval, [counter, n] {
            if (*counter == n) *counter = 0;
        });
    };
}

}  // namespace Async

}  // namespace XQKit

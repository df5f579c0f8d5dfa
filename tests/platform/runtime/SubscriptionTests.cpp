// Subscriptions: calls stop when the subscription goes, whatever the handlers do to the list while it
// is being notified, and a subscription that outlives its source is harmless.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/Subscription.h"

using platform::Subscribers;
using platform::Subscription;

TEST(Subscription, CallsStopWhenItGoesOrIsReset) {
    Subscribers<int> source;
    std::vector<std::string> calls;
    std::optional<Subscription> first = source.add([&](int n) { calls.push_back("first " + std::to_string(n)); });
    Subscription second = source.add([&](int n) { calls.push_back("second " + std::to_string(n)); });
    source.notify(1);
    first.reset();
    source.notify(2);
    Subscription moved = std::move(second);
    EXPECT_FALSE(second.isActive());
    source.notify(3);
    moved.reset();
    source.notify(4);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 1", "second 2", "second 3"}));
    EXPECT_TRUE(source.empty());
}

TEST(Subscription, HandlersMayChangeTheListWhileTheyAreCalled) {
    Subscribers<> source;
    std::vector<std::string> calls;
    Subscription later, added, self;
    // The first cancels the one after it and subscribes a new one: the cancelled one is skipped, the
    // new one waits for the next notice.
    Subscription first = source.add([&] {
        calls.push_back("first");
        later.reset();
        if (!added.isActive()) added = source.add([&] { calls.push_back("added"); });
    });
    later = source.add([&] { calls.push_back("later"); });
    self = source.add([&] {
        calls.push_back("self");
        self.reset();
    });
    source.notify();
    source.notify();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "self", "first", "added"}));
}

TEST(Subscription, OutlivingItsSourceIsHarmless) {
    Subscription kept;
    {
        auto source = std::make_unique<Subscribers<>>();
        kept = source->add([] {});
    }
    kept.reset();
    EXPECT_FALSE(kept.isActive());
}

// The in-process notification center: tokens and weakly held observers.

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"

using namespace platform;

TEST(NotificationCenterTest, TokensAndWeakObservers) {
    NotificationCenter center;
    std::vector<std::string> seen;
    // The block observer matches the name "n" with null object and queue arguments. It records the
    // name, plus "+info" when userInfo is present.
    auto token = center.addObserver(
        "n", nullptr, nullptr, [&](const Notification& n) { seen.push_back(n.name + (n.userInfo ? "+info" : "")); });
    // Passing an empty Dictionary still counts as userInfo, so this post records "n+info". The
    // post of "other" does not match, and the post after removeObserver is not delivered.
    center.post("n", nullptr, Dictionary{});
    center.post("other");
    center.removeObserver(token);
    center.post("n");
    EXPECT_EQ(seen, std::vector<std::string>{"n+info"});

    auto observer = std::make_shared<Object>();
    int calls = 0;
    observer->defineAction("changed:", [&](const ObjectPtr&) { ++calls; });
    center.addObserver(observer, "changed:", "n", nullptr);
    center.post("n");
    observer.reset();  // held weakly: gone observers are skipped
    center.post("n");
    EXPECT_EQ(calls, 1);
    // Once the released observer is skipped, the center no longer counts it.
    EXPECT_EQ(center.observerCount(), 0u);
}

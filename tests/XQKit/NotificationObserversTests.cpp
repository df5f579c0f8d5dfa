/*
 * Checks the XQKit helpers that register one closure per receiver and name on three notification
 * centers. These are the in-process default center, the workspace center, and the distributed
 * center, which delivers over a private message bus. Each helper family adds, posts and removes
 * only on its own center, so an observer in one family never hears a post made to another. Posts
 * to the default center are delivered synchronously, while distributed posts arrive only when the
 * main run loop runs.
 */
#include <gtest/gtest.h>

#include "XQKit/NotificationObservers.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

using namespace XQKit;

using platform::Dictionary;
using platform::Notification;
using platform::ObjectPtr;

namespace {

class NotificationObserversTest : public ::testing::Test {
protected:
    // Removes every registration of all three families. The closures capture this fixture by
    // reference, so none of them may run after the fixture is gone.
    void TearDown() override {
        removeAllNotifications(receiver);
        removeAllDistributedNotifications(receiver);
        removeAllWorkspaceNotifications(receiver);
    }
    xqtest::TempHome home;
    xqtest::PrivateBus bus;
    // One object, the receiver, owns the registrations and a separate sender posts, so the tests
    // can tell the note's object apart from the observer.
    ObjectPtr receiver = std::make_shared<platform::Object>();
    ObjectPtr sender = std::make_shared<platform::Object>();
    // Records each closure call in order, so the tests can compare the exact sequence.
    std::vector<std::string> calls;
};

}  // namespace

TEST_F(NotificationObserversTest, InProcessClosureSeesTheSenderAndUserInformation) {
    ObjectPtr seenSender;
    std::optional<Dictionary> seenInfo;
    addNotification(receiver, "n", [&](const Notification& note) {
        calls.push_back("n");
        seenSender = note.object;
        seenInfo = note.userInfo;
    });
    // The post is delivered before postNotification returns, which is why the results are checked
    // without running the loop.
    postNotification(sender, "n", Dictionary{{"k", 1}});
    EXPECT_EQ(calls, std::vector<std::string>{"n"});
    EXPECT_EQ(seenSender, sender);
    EXPECT_EQ(seenInfo, (Dictionary{{"k", 1}}));
}

// The second closure replaces the first, but the center now holds two registrations.
TEST_F(NotificationObserversTest, AddingAgainReplacesTheClosureButRegistersTwice) {
    addNotification(receiver, "n", [&](const Notification&) { calls.push_back("first"); });
    addNotification(receiver, "n", [&](const Notification&) { calls.push_back("second"); });
    postNotification(sender, "n");
    // Both registrations call the closure now stored for the name, which is the second one. That
    // gives two identical entries.
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "second"}));
}

TEST_F(NotificationObserversTest, RemovingOneNameLeavesTheOthers) {
    addNotification(receiver, "a", [&](const Notification&) { calls.push_back("a"); });
    addNotification(receiver, "b", [&](const Notification&) { calls.push_back("b"); });
    // Removing a name that was never added does nothing and leaves the other registrations in
    // place.
    removeNotification(receiver, "never-added");
    removeNotification(receiver, "a");
    postNotification(sender, "a");
    postNotification(sender, "b");
    EXPECT_EQ(calls, std::vector<std::string>{"b"});
}

TEST_F(NotificationObserversTest, WorkspaceFamilyUsesTheWorkspaceCenter) {
    addWorkspaceNotification(receiver, platform::kWorkspaceDidWakeNotification,
                             [&](const Notification& note) { calls.push_back(note.name); });
    platform::Workspace::shared()->notificationCenter().post(platform::kWorkspaceDidWakeNotification);
    // Posted on the default center, this name reaches no workspace observer. Only the direct post
    // and postWorkspaceNotification count toward the two calls.
    postNotification(sender, platform::kWorkspaceDidWakeNotification);  // the default center: not seen
    postWorkspaceNotification(sender, platform::kWorkspaceDidWakeNotification);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(NotificationObserversTest, RemovingAllDistributedLeavesTheOtherFamilies) {
    ASSERT_TRUE(bus.running());
    std::optional<Dictionary> distributedInfo;
    addDistributedNotification(receiver, "d", [&](const Notification& note) {
        calls.push_back("distributed");
        distributedInfo = note.userInfo;
    });
    addNotification(receiver, "d", [&](const Notification&) { calls.push_back("in-process"); });
    addWorkspaceNotification(receiver, "d", [&](const Notification&) { calls.push_back("workspace"); });
    postDistributedNotification(sender, "d", Dictionary{{"x", "y"}});
    // The distributed post makes a round trip through the bus, so the loop runs until something
    // arrives, with a limit of twenty seconds.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !calls.empty(); }, 20.0));
    EXPECT_EQ(calls, std::vector<std::string>{"distributed"});
    EXPECT_EQ(distributedInfo, (Dictionary{{"x", "y"}}));

    removeAllDistributedNotifications(receiver);
    calls.clear();
    postDistributedNotification(sender, "d");
    postNotification(sender, "d");
    postWorkspaceNotification(sender, "d");
    // A marker observed separately shows the distributed post has come back by now.
    bool marker = false;
    auto& distributed = platform::DistributedNotificationCenter::defaultCenter();
    // The marker is registered directly on the distributed center, outside the receiver's
    // registrations. Removing the receiver's distributed observers therefore leaves it in place.
    distributed.addObserver(&marker, "d", [&](const std::string&, const std::optional<Dictionary>&) { marker = true; });
    postDistributedNotification(sender, "d");
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return marker; }, 20.0));
    // The closure captures marker by reference, so it is removed before that local goes out of
    // scope.
    distributed.removeObserver(&marker, std::nullopt);
    EXPECT_EQ(calls, (std::vector<std::string>{"in-process", "workspace"}));
}

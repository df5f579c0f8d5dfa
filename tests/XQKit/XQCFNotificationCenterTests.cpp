/*
 * Tests the notification center's observer bookkeeping, block and selector receivers, removal,
 * cross-process delivery, request and reply, and sandbox handling. Each test gets a new shared
 * center on a private bus, which SetUp and TearDown set up and clear. Local block deliveries
 * arrive through the main run loop, so tests spin it with runUntil before checking. Cross-process
 * cases start a peer program and go by the lines it prints. They wait on those lines before each
 * next post, which keeps the two processes in step.
 */
#include <gtest/gtest.h>

#include "XQKit/XQCFNotificationCenter.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

using namespace XQKit;

using platform::Dictionary;
using platform::DistributedNotificationCenter;

namespace {

// A bare object whose identity is the registration key; the selector test gives it an action to
// call.
class Observer : public platform::Object {};

class XQCFTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stop before touching any center if the private bus did not come up.
        ASSERT_TRUE(bus.running());
        // Emptying the shared slot makes shared() hand out a new center, so this test sees no
        // registrations left by an earlier one.
        XQCFNotificationCenter::setShared(nullptr);
        center = XQCFNotificationCenter::shared();
    }
    void TearDown() override {
        // Drop this test's reference, then empty the shared slot so the next SetUp starts again
        // from a new center.
        center.reset();
        XQCFNotificationCenter::setShared(nullptr);
    }
    // Block receivers are called on the main run loop (see onMain below), so tests spin it here
    // until the condition holds; a false result fails the ASSERT at the call site.
    static bool runUntil(const std::function<bool()>& condition) {
        return platform::RunLoop::main().runUntil(condition, 20.0);
    }
    // The peer's argv is the helper program followed by args, e.g. peer({"observe", "xq.order"})
    // runs it as {program, "observe", "xq.order"}; env is passed to that process.
    xqtest::PeerProcess peer(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
        std::vector<std::string> argv = {xqtest::peerProgram()};
        argv.insert(argv.end(), args.begin(), args.end());
        return xqtest::PeerProcess(argv, env);
    }

    // Declared before center, so the bus is built first and destroyed after it.
    xqtest::PrivateBus bus;
    std::shared_ptr<XQCFNotificationCenter> center;
};

}  // namespace

// A second registration of a for "n" replaces its handler (a1 never fires), b keeps its own entry
// after a, and a registration under the empty name leaves no entry at all.
TEST_F(XQCFTest, OneEntryPerObserverAndNameCarryingTheLatestReceiver) {
    auto a = std::make_shared<Observer>(), b = std::make_shared<Observer>();
    std::vector<std::string> calls;
    center->addObserver(a, "n",
                        XQCFNotificationCenter::ReceiveHandler([&](const XQUserInfo&) { calls.push_back("a1"); }));
    center->addObserver(a, "n",
                        XQCFNotificationCenter::ReceiveHandler([&](const XQUserInfo&) { calls.push_back("a2"); }));
    center->addObserver(b, "n",
                        XQCFNotificationCenter::ReceiveHandler([&](const XQUserInfo&) { calls.push_back("b"); }));
    center->addObserver(a, "",
                        XQCFNotificationCenter::ReceiveHandler([&](const XQUserInfo&) { calls.push_back("empty"); }));
    EXPECT_EQ(center->observedNames(), std::vector<std::string>{"n"});
    EXPECT_EQ(center->observers("n"), (std::vector<platform::ObjectPtr>{a, b}));
    center->postCFNotification("n");
    // Waiting for two calls and then comparing the whole list catches a stray a1 or empty-name
    // call as well as a missing one.
    ASSERT_TRUE(runUntil([&] { return calls.size() >= 2; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"a2", "b"}));
}

TEST_F(XQCFTest, SelectorReceiversGetTheUserInformationOrNothing) {
    auto observer = std::make_shared<Observer>();
    std::vector<std::optional<Dictionary>> got;
    observer->defineAction("quit:", [&](const platform::ObjectPtr& sender) {
        // The cast gives null when the sender is not an XQCFUserInfo, which is how a post without
        // user information shows up here; it is recorded as nullopt.
        auto info = std::dynamic_pointer_cast<XQCFUserInfo>(sender);
        got.push_back(info ? std::optional<Dictionary>(info->userInfo) : std::nullopt);
    });
    center->addObserver(observer, "sel", std::string("quit:"));
    center->postCFNotification("sel", Dictionary{{"k", "v"}});
    center->postCFNotification("sel");
    ASSERT_TRUE(runUntil([&] { return got.size() >= 2; }));
    EXPECT_EQ(got[0], (Dictionary{{"k", "v"}}));
    EXPECT_EQ(got[1], std::nullopt);
}

TEST_F(XQCFTest, RemovingEndsRegistrationsOnlyWhereTheyBelong) {
    auto a = std::make_shared<Observer>(), b = std::make_shared<Observer>();
    auto& distributed = DistributedNotificationCenter::defaultCenter();
    std::size_t base = distributed.observerCount();
    auto none = XQCFNotificationCenter::ReceiveHandler([](const XQUserInfo&) {});
    center->addObserver(a, "one", none);
    center->addObserver(a, "two", none);
    center->addObserver(b, "two", none);
    // The distributed center gets one registration per name, not per observer: three adds over
    // "one" and "two" make 2.
    EXPECT_EQ(distributed.observerCount(), base + 2);  // one per name
    // Removing a empties "one", so its distributed registration ends (base + 1), while "two" keeps
    // b.
    center->removeObserver(a);
    EXPECT_EQ(center->observedNames(), std::vector<std::string>{"two"});
    EXPECT_EQ(center->observers("two"), std::vector<platform::ObjectPtr>{b});
    EXPECT_EQ(distributed.observerCount(), base + 1);
    center->removeObserver(b, std::string("two"));
    EXPECT_TRUE(center->observedNames().empty());
    EXPECT_EQ(distributed.observerCount(), base);
    // The center keeps registering objects alive until they are removed.
    auto c = std::make_shared<Observer>();
    std::weak_ptr<Observer> weak = c;
    center->addObserver(c, "three", none);
    c.reset();
    EXPECT_FALSE(weak.expired());
    // Only removal releases c: the weak pointer outlives c.reset() and expires only here.
    center->removeAllObservers();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(distributed.observerCount(), base);
}

// Two observers in another process receive in registration order; removing one there leaves the
// other receiving.
TEST_F(XQCFTest, OrderAndRemovalAcrossProcesses) {
    auto other = peer({"observe", "xq.order"});
    ASSERT_TRUE(other.waitForLine("ready"));
    center->postCFNotification("xq.order", Dictionary{{"n", "1"}});
    // The peer prints "ready", then one line from each of its observers A and B, three lines in
    // all.
    ASSERT_TRUE(other.waitForLines(3));
    // The peer takes this name as a command to remove its observer A, and answers with "removedA".
    center->postCFNotification("xq.order.removeA");
    ASSERT_TRUE(other.waitForLine("removedA"));
    center->postCFNotification("xq.order", Dictionary{{"n", "2"}});
    // The quit post ends the peer with status 0, so its transcript is complete when compared; the
    // second delivery reaches only B.
    center->postCFNotification("xq.order.quit");
    EXPECT_EQ(other.wait(), 0);
    EXPECT_EQ(other.lines(), (std::vector<std::string>{"ready", "A [\"n\": \"1\"]", "B [\"n\": \"1\"]", "removedA",
                                                       "B [\"n\": \"2\"]"}));
}

TEST_F(XQCFTest, RequestAndReplyAcrossProcesses) {
    auto responder = peer({"respond", "xq.ask"});
    ASSERT_TRUE(responder.waitForLine("ready"));
    auto me = std::make_shared<Observer>();
    std::optional<Dictionary> reply;
    bool onMain = false;
    // Posting with a sender and a reply handler makes this a request; the peer adds "from": "peer"
    // to the dictionary it got and answers.
    center->postCFNotification("xq.ask", Dictionary{{"q", "ping"}}, me, [&](const XQUserInfo& info) {
        reply = info;
        onMain = platform::RunLoop::main().isCurrent();
    });
    ASSERT_TRUE(runUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply, (Dictionary{{"q", "ping"}, {"from", "peer"}}));
    EXPECT_TRUE(onMain);
    // The reply comes back under the request name with "__XQ__callback" appended, and the
    // requester stays registered there after the reply arrives.
    EXPECT_EQ(center->observers("xq.ask__XQ__callback"), std::vector<platform::ObjectPtr>{me});

    // And the other way round: this process answers the other's request.
    center->addObserver(me, "xq.back", [](const XQUserInfo& info, const XQCFNotificationCenter::ReplyFunction& answer) {
        Dictionary d = info.value_or(Dictionary());
        d["answered"] = "here";
        answer(d);
    });
    auto requester = peer({"request", "xq.back", "x=1"});
    EXPECT_EQ(requester.wait(), 0);
    // The peer sent {"x": "1"} and prints the answer it received, both keys in one dictionary.
    EXPECT_EQ(requester.lines(), std::vector<std::string>{"[\"answered\": \"here\", \"x\": \"1\"]"});
    center->postCFNotification("xq.ask.quit");
}

// A sandboxed process posts without user information, so receivers see it absent.
TEST_F(XQCFTest, SandboxedProcessesPostWithoutUserInformation) {
    auto me = std::make_shared<Observer>();
    std::vector<XQUserInfo> got;
    center->addObserver(me, "xq.sandbox",
                        XQCFNotificationCenter::ReceiveHandler([&](const XQUserInfo& info) { got.push_back(info); }));
    // The first peer exits before the second starts, which orders the two deliveries.
    auto sandboxed = peer({"post", "xq.sandbox", "k=v"}, {{"APP_SANDBOX_CONTAINER_ID", "cn.example"}});
    EXPECT_EQ(sandboxed.wait(), 0);
    auto plain = peer({"post", "xq.sandbox", "k=v"});
    EXPECT_EQ(plain.wait(), 0);
    ASSERT_TRUE(runUntil([&] { return got.size() >= 2; }));
    EXPECT_EQ(got[0], std::nullopt);
    EXPECT_EQ(got[1], (Dictionary{{"k", "v"}}));

    // The switch is read from the environment when a center is made.
    xqtest::ScopedEnv sandbox("APP_SANDBOX_CONTAINER_ID", "cn.example");
    auto boxed = std::make_shared<XQCFNotificationCenter>();
    EXPECT_TRUE(boxed->isSandbox());
    EXPECT_FALSE(center->isSandbox());
}

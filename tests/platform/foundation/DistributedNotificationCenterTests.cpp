/*
 * Tests the distributed notification center over a private session bus that xqtest::PrivateBus
 * provides for each fixture test, with deliveries running on the main run loop. The fixture
 * registers itself as the observer and records each delivery's name and user information in
 * received. waitFor spins the main loop until enough deliveries arrive or 20 seconds pass.
 * TearDown removes the fixture's registrations, so the shared default center carries nothing into
 * the next test. Separate tests run without a bus and lose the bus mid-process.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

using platform::Array;
using platform::Dictionary;
using platform::DistributedNotificationCenter;
using platform::Value;

namespace {

// userInfo stays optional so a post with no dictionary can be told apart from one with an empty
// dictionary.
struct Received {
    std::string name;
    std::optional<Dictionary> userInfo;
};

class DistributedCenterTest : public ::testing::Test {
protected:
    // Without a running bus, every delivery test would only time out.
    void SetUp() override { ASSERT_TRUE(bus.running()); }
    // A null name removes this observer's registrations for every name. Otherwise callbacks
    // capturing this would outlive the fixture.
    void TearDown() override { center().removeObserver(this, std::nullopt); }

    static DistributedNotificationCenter& center() { return DistributedNotificationCenter::defaultCenter(); }
    void observe(const std::string& name) {
        center().addObserver(this, name, [this](const std::string& n, const std::optional<Dictionary>& info) {
            received.push_back({n, info});
        });
    }
    // Callbacks only fill received while the main loop runs. The result is false if the 20 seconds
    // pass first.
    bool waitFor(std::size_t count) {
        return platform::RunLoop::main().runUntil([&] { return received.size() >= count; }, 20.0);
    }

    xqtest::PrivateBus bus;
    std::vector<Received> received;
};

}  // namespace

TEST_F(DistributedCenterTest, CarriesEveryPropertyListKindAndKeepsAbsentApartFromEmpty) {
    observe("kinds");
    Dictionary nested{{"inner", Array{Value(1), Value("two"), Value(Dictionary{{"deep", true}})}}};
    // big sits near the top of the signed 64-bit range. huge, 1.8e19, is above INT64_MAX (about
    // 9.22e18), so it must travel as unsigned.
    Dictionary all{{"text", "héllo 🙂"},
                   {"yes", true},
                   {"no", false},
                   {"int", -42},
                   {"big", std::int64_t{1} << 62},
                   {"huge", std::uint64_t{18000000000000000000ull}},
                   {"real", 2.5},
                   {"data", platform::Data::fromString(std::string("\0\1\2", 3))},
                   {"date", platform::Date::fromUnixTime(1765400000.25)},
                   {"array", Array{Value("a"), Value(3)}},
                   {"emptyArray", Array{}},
                   {"dict", nested},
                   {"emptyDict", Dictionary{}}};
    // Full, empty and absent user information must arrive as three distinct states.
    center().post("kinds", all);
    center().post("kinds", Dictionary{});
    center().post("kinds", std::nullopt);
    ASSERT_TRUE(waitFor(3));
    ASSERT_TRUE(received[0].userInfo.has_value());
    EXPECT_EQ(Value(*received[0].userInfo), Value(all));
    EXPECT_EQ(received[1].userInfo, Dictionary{});
    EXPECT_EQ(received[2].userInfo, std::nullopt);
}

TEST_F(DistributedCenterTest, DropsWhatCannotCrossProcessesAndDeliversTheRest) {
    observe("partial");
    auto object = std::make_shared<platform::Object>();
    Dictionary info{{"keep", "yes"},
                    {"url", platform::URL::parse("https://example.com").value()},
                    {"object", Value(object)},
                    {"list", Array{Value(1), Value(object), Value(2)}}};
    center().post("partial", info);
    ASSERT_TRUE(waitFor(1));
    // The URL and both object values are dropped. The list keeps its remaining elements in order
    // rather than being dropped whole.
    Dictionary expected{{"keep", "yes"}, {"list", Array{Value(1), Value(2)}}};
    EXPECT_EQ(received[0].userInfo, expected);
}

TEST_F(DistributedCenterTest, NamesMatchExactlyIncludingEmptyQuotedAndVeryLongOnes) {
    std::string longName(200000, 'n');
    std::string quoted = "it's \\ 'quoted', arg0='x'";
    observe(quoted);
    observe(longName);
    center().post("unobserved");
    center().post(quoted);
    center().post(longName);
    // An empty posted name is an ordinary name, and nobody observes it yet, so it is not
    // delivered.
    center().post("");
    // Messages from one sender arrive in order: once this one is here, the unobserved ones have been
    // passed by, and a new observer cannot see them.
    center().post(quoted);
    ASSERT_TRUE(waitFor(3));
    // An observer of every name, alongside the others: each registration gets each message once.
    observe("");
    center().post("");
    center().post(quoted);
    ASSERT_TRUE(waitFor(6));
    // Draining leftover work after the sixth delivery makes any duplicate show up in the list.
    platform::RunLoop::main().runPending();
    std::vector<std::string> names;
    // Long names are abbreviated so a failure message stays readable.
    for (const auto& r : received) names.push_back(r.name.size() > 40 ? "<long>" : r.name);
    // The first batch gives quoted, long, quoted. The empty post reaches only the every-name
    // observer. The last quoted post reaches both its exact observer and that one, for six in all.
    EXPECT_EQ(names, (std::vector<std::string>{quoted, "<long>", quoted, "", quoted, quoted}));
}

TEST_F(DistributedCenterTest, AnyDBusClientCanPost) {
    observe("from.gdbus");
    // Deliveries are plain D-Bus signals on this object path and interface, carrying a name, a
    // flag and an a{sv} dictionary. With the flag false, the empty dictionary is ignored and
    // userInfo arrives absent.
    auto plain = xqtest::runProgram(
        {"gdbus", "emit", "--session", "--object-path", "/org/xqkit/DistributedNotificationCenter", "--signal",
         "org.xqkit.DistributedNotificationCenter.Notification", "'from.gdbus'", "false", "@a{sv} {}"});
    ASSERT_EQ(plain.status, 0) << plain.error;
    auto typed =
        xqtest::runProgram({"gdbus", "emit", "--session", "--object-path", "/org/xqkit/DistributedNotificationCenter",
                            "--signal", "org.xqkit.DistributedNotificationCenter.Notification", "'from.gdbus'", "true",
                            "@a{sv} {'i': <int32 7>, 's': <'x'>, 'o': <objectpath '/a'>, 'u': <uint16 9>}"});
    ASSERT_EQ(typed.status, 0) << typed.error;
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(received[0].userInfo, std::nullopt);
    // int32 and uint16 arrive as integers, and the object path arrives as its string.
    Dictionary expected{{"i", 7}, {"s", "x"}, {"o", "/a"}, {"u", 9}};
    EXPECT_EQ(received[1].userInfo, expected);
}

TEST_F(DistributedCenterTest, RemovingAnObserverStopsItsDeliveries) {
    observe("a");
    observe("b");
    center().removeObserver(this, std::string("a"));
    center().post("a");
    center().post("b");
    // Deliveries keep the posting order, so "a" would have come before "b".
    ASSERT_TRUE(waitFor(1));
    // Draining after the delivery makes any stray "a" show up in the count.
    platform::RunLoop::main().runPending();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].name, "b");
}

TEST_F(DistributedCenterTest, ABurstArrivesCompleteAndInOrder) {
    observe("burst");
    const int count = 2000;
    for (int i = 0; i < count; ++i) center().post("burst", Dictionary{{"i", i}});
    ASSERT_TRUE(waitFor(count));
    // The index in each user info must equal its arrival position, so a lost or reordered post
    // fails.
    for (int i = 0; i < count; ++i) ASSERT_EQ((*received[i].userInfo)["i"].integerValue(), i);
}

// Target-action registrations hold the observer weakly and add up: two registrations for one name
// mean two deliveries.
TEST_F(DistributedCenterTest, ActionObserversAreWeakAndAddUp) {
    int calls = 0;
    auto observer = std::make_shared<platform::Object>();
    observer->defineAction("got:", [&](const platform::ObjectPtr& sender) {
        // The action receives a NotificationObject wrapping the notification; any other sender is
        // ignored.
        auto wrapper = std::dynamic_pointer_cast<platform::NotificationObject>(sender);
        if (wrapper && wrapper->notification.name == "act") ++calls;
    });
    center().addObserver(observer, "got:", "act");
    center().addObserver(observer, "got:", "act");
    // The closure observer gives waitFor something to count, since action calls do not add to
    // received.
    observe("act");
    center().post("act");
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(calls, 2);
    // Dropping the only strong reference ends both action registrations. The next post reaches
    // only the closure observer, and calls stays at 2.
    observer.reset();
    center().post("act");
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(calls, 2);
}

TEST(DistributedCenterWithoutBus, PostingDoesNothingAndNothingFails) {
    // Without a session bus, registering and posting are accepted but nothing is delivered, not
    // even to this process's own observer.
    xqtest::NoBus noBus;
    auto& center = DistributedNotificationCenter::defaultCenter();
    int calls = 0;
    // &calls serves only as the key for the later removal.
    center.addObserver(&calls, "x", [&](const std::string&, const std::optional<Dictionary>&) { ++calls; });
    EXPECT_FALSE(center.isConnected());
    center.post("x", Dictionary{{"a", 1}});
    platform::RunLoop::main().runPending();
    EXPECT_EQ(calls, 0);
    center.removeObserver(&calls, std::nullopt);
}

// The deepest user information the codec writes gets through the bus daemon whole.
TEST_F(DistributedCenterTest, TheDeepestNestingWrittenPassesTheDaemon) {
    observe("deep");
    Value arrays = Array{};
    Value dictionaries = Dictionary{};
    // Fourteen passes wrap the empty containers, leaving each chain 15 containers deep inside
    // info.
    for (int i = 2; i < 16; ++i) {
        arrays = Array{arrays};
        dictionaries = Dictionary{{"d", dictionaries}};
    }
    Dictionary info{{"arrays", arrays}, {"dictionaries", dictionaries}};
    center().post("deep", info);
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(received[0].userInfo, info);
}

// The session ends under a process that keeps running: one log line, the in-process notification,
// the connection's descriptor off the run loop (so the loop does not wake for it at every pass), and
// posting goes on doing nothing.
TEST(DistributedCenterBusLost, AProcessGoesOnWithoutTheBusAndWithoutPolling) {
    auto& center = DistributedNotificationCenter::defaultCenter();
    auto& loop = platform::RunLoop::main();
    xqtest::PrivateBus bus;
    ASSERT_TRUE(bus.running());
    // The descriptor count is taken before connecting so the test can check that exactly one
    // descriptor is added and later removed.
    std::size_t before = loop.fileDescriptorCount();
    int lost = 0;
    // Bus loss is reported on the in-process center as BusLostNotification, which this observer
    // counts.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        DistributedNotificationCenter::BusLostNotification, nullptr, nullptr,
        [&](const platform::Notification&) { ++lost; });
    int calls = 0;
    center.addObserver(&calls, "x", [&](const std::string&, const std::optional<Dictionary>&) { ++calls; });
    ASSERT_TRUE(center.isConnected());
    EXPECT_EQ(loop.fileDescriptorCount(), before + 1);

    // stderr is captured from here so the number of lost-bus log lines can be counted.
    testing::internal::CaptureStderr();
    bus.stopDaemon();
    bool noticed = loop.runUntil([&] { return lost > 0; }, 20.0);
    center.post("x", Dictionary{{"a", 1}});
    center.post("x");
    {
        xqtest::ManualClockScope clock;
        loop.runPending();
        // With nothing to do, a pass on the manual clock handles nothing and returns at once; a
        // descriptor reported readable at every pass would count as handled.
        EXPECT_EQ(loop.runMode(platform::RunLoopMode::Default, clock.clock().now() + 1, true),
                  platform::RunLoop::RunResult::TimedOut);
    }
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(noticed);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(loop.fileDescriptorCount(), before);
    EXPECT_FALSE(center.isConnected());
    EXPECT_EQ(calls, 0);
    // Exactly one newline means one log line, even with two posts made after the loss.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("lost the session bus"), std::string::npos) << log;
    // Both centers are process-wide, so each registration is removed before the test ends.
    center.removeObserver(&calls, std::nullopt);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

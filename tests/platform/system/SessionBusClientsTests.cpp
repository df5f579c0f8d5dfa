// The parts of the process that talk on the session bus, on their one shared connection: each hears
// the bus die once and lets go of it, a modal loop inside a bus callback is no lost bus, and only
// this user's processes (and only the portal, for the desktop's appearance) are listened to.

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/Appearance.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/detail/BusConnection.h"
#include "platform/system/DesktopAppearance.h"
#include "platform/system/HotKeys.h"
#include "platform/system/SessionService.h"
#include "support/BusPeer.h"
#include "support/InterfaceSupport.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

using namespace platform;
using detail::BusConnection;

namespace {

DistributedNotificationCenter& center() { return DistributedNotificationCenter::defaultCenter(); }

// What another process sends, from `peer`'s connection.
struct Send {
    // A hot-key press, not waiting for the answer.
    static void press(xqtest::BusPeer& peer, std::uint32_t keyCode, std::uint32_t modifiers) {
        sd_bus_call_method_async(peer.bus(), nullptr, HotKeys::busName(keyCode, modifiers).c_str(),
                                 HotKeys::kObjectPath, HotKeys::kInterface, "Press", nullptr, nullptr, "uu", keyCode,
                                 modifiers);
        peer.flush();
    }
    // The portal's change signal, from whoever this is.
    static void colorScheme(xqtest::BusPeer& peer, std::uint32_t scheme) {
        sd_bus_emit_signal(peer.bus(), "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                           "SettingChanged", "ssv", "org.freedesktop.appearance", "color-scheme", "u", scheme);
        peer.flush();
    }
    // A distributed notification: sent after other signals of this connection, it arrives after them.
    static void notification(xqtest::BusPeer& peer, const char* name) {
        sd_bus_emit_signal(peer.bus(), "/org/xqkit/DistributedNotificationCenter",
                           "org.xqkit.DistributedNotificationCenter", "Notification", "s", name);
        peer.flush();
    }
};

// Calls a method `times` times over one connection of its own, on another thread, while this
// thread's run loop serves; answers each call's error name ("" for a reply).
std::vector<std::string> callFromElsewhere(int times, const std::string& destination, const char* path,
                                           const char* interface, const char* member,
                                           const std::function<int(sd_bus_message*)>& append = {}) {
    std::vector<std::string> answers;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        sd_bus* bus = nullptr;
        if (sd_bus_open_user(&bus) >= 0) {
            for (int i = 0; i < times; ++i) {
                sd_bus_message* call = nullptr;
                sd_bus_error error = SD_BUS_ERROR_NULL;
                int r = sd_bus_message_new_method_call(bus, &call, destination.c_str(), path, interface, member);
                if (r >= 0 && append) r = append(call);
                if (r >= 0) r = sd_bus_call(bus, call, 20 * 1000000ull, &error, nullptr);
                answers.push_back(r >= 0 ? "" : error.name ? error.name : "failed");
                sd_bus_error_free(&error);
                sd_bus_message_unref(call);
            }
        }
        sd_bus_flush_close_unref(bus);
        done = true;
    });
    RunLoop::main().runUntil([&] { return done.load(); }, 30);
    caller.join();
    return answers;
}

// Runs the loop until a distributed notification `name` has come in.
bool waitForNotification(const char* name, const std::function<void()>& send) {
    bool seen = false;
    center().addObserver(&seen, name, [&](const std::string&, const std::optional<Dictionary>&) { seen = true; });
    send();
    bool met = RunLoop::main().runUntil([&] { return seen; });
    center().removeObserver(&seen, std::nullopt);
    return met;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

struct HotKeyPresses {
    int count = 0;
    std::function<void()> duringFirst;
};

OSStatus countPress(EventHandlerCallRef, EventRef, void* userData) {
    auto* presses = static_cast<HotKeyPresses*>(userData);
    if (++presses->count == 1 && presses->duringFirst) presses->duringFirst();
    return noErr;
}

// A hot key of this process with a handler counting its presses.
struct HeldHotKey {
    HotKeyPresses presses;
    EventHandlerRef handler;
    EventHotKeyRef hotKey;
    OSStatus status;
    HeldHotKey(std::uint32_t keyCode, std::uint32_t modifiers) {
        EventTypeSpec spec{kEventClassKeyboard, kEventHotKeyPressed};
        InstallEventHandler(GetEventDispatcherTarget(), countPress, 1, &spec, &presses, &handler);
        status =
            RegisterEventHotKey(keyCode, modifiers, {fourCharCode("TEST"), 1}, GetEventDispatcherTarget(), 0, &hotKey);
    }
    ~HeldHotKey() {
        if (hotKey) UnregisterEventHotKey(hotKey);
        RemoveEventHandler(handler);
        HotKeys::resetConnection();
    }
    HeldHotKey(const HeldHotKey&) = delete;
    HeldHotKey& operator=(const HeldHotKey&) = delete;
};

// Counts the process's bus-lost notices while it lives.
class BusLostNotices {
public:
    BusLostNotices()
        : token_(NotificationCenter::defaultCenter().addObserver(DistributedNotificationCenter::BusLostNotification,
                                                                 nullptr, nullptr,
                                                                 [this](const Notification&) { ++count_; })) {}
    ~BusLostNotices() { NotificationCenter::defaultCenter().removeObserver(token_); }
    BusLostNotices(const BusLostNotices&) = delete;
    BusLostNotices& operator=(const BusLostNotices&) = delete;
    int count() const { return count_; }

private:
    int count_ = 0;
    ObjectPtr token_;
};

}  // namespace

// The session ends under each part of the process: each hears it once, lets go of the dead
// connection (so its descriptor leaves the run loop), and afterwards a pass has nothing to do.
TEST(SessionBusClients, EachHearsTheBusDieOnceAndStopsPolling) {
    xqtest::TempHome home;
    struct Client {
        const char* name;
        std::function<bool()> start;
        std::function<bool()> stopped;
        std::function<void()> cleanUp;
        int lostLines;  // "lost the session bus" lines and bus-lost notices it gives
    };
    int observed = 0;
    std::unique_ptr<HeldHotKey> hotKey;
    const Client clients[] = {
        {"distributed center",
         [&] {
             center().addObserver(&observed, "x",
                                  [&](const std::string&, const std::optional<Dictionary>&) { ++observed; });
             return center().isConnected();
         },
         [] { return !center().isConnected(); }, [&] { center().removeObserver(&observed, std::nullopt); }, 1},
        {"session interface", [] { return SessionService::start(); }, [] { return !SessionService::isRunning(); },
         [] { SessionService::stop(); }, 0},
        {"hot keys",
         [&] {
             hotKey = std::make_unique<HeldHotKey>(96, cmdKey);
             return hotKey->status == noErr;
         },
         // The registration stays this process's own.
         [] { return HotKeys::registrationCount() == 1 && HotKeys::dispatchLocal(96, cmdKey); },
         [&] { hotKey.reset(); }, 0},
        {"desktop appearance",
         [] {
             DesktopAppearance::start();
             return DesktopAppearance::isRunning();
         },
         [] { return !DesktopAppearance::isRunning(); }, [] { DesktopAppearance::stop(); }, 0},
    };
    auto& loop = RunLoop::main();
    BusLostNotices notices;
    for (const auto& client : clients) {
        SCOPED_TRACE(client.name);
        xqtest::PrivateBus bus;
        if (!bus.running()) GTEST_SKIP() << "dbus-daemon is not available";
        std::size_t before = loop.fileDescriptorCount();
        int noticesBefore = notices.count();
        ASSERT_TRUE(client.start());
        auto connection = BusConnection::shared();
        ASSERT_TRUE(connection);
        std::weak_ptr<BusConnection> held = connection;
        int reports = 0;
        auto loss = connection->onLoss([&](int) { ++reports; });
        connection.reset();
        EXPECT_EQ(loop.fileDescriptorCount(), before + 1) << "one connection";

        testing::internal::CaptureStderr();
        bus.stopDaemon();
        bool heard = loop.runUntil([&] { return reports > 0 && client.stopped(); }, 20.0);
        {
            xqtest::ManualClockScope clock;
            loop.runPending();
            // A descriptor reported ready at every pass would count as handled.
            EXPECT_EQ(loop.runMode(RunLoopMode::Default, clock.clock().now() + 1, true), RunLoop::RunResult::TimedOut);
        }
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(heard);
        EXPECT_EQ(reports, 1);
        EXPECT_TRUE(held.expired()) << "nobody holds the dead connection";
        EXPECT_EQ(loop.fileDescriptorCount(), before);
        EXPECT_EQ(notices.count() - noticesBefore, client.lostLines);
        EXPECT_EQ(countOf(log, "lost the session bus"), static_cast<std::size_t>(client.lostLines)) << log;
        client.cleanUp();
    }
}

// A handler that runs a modal loop (an alert) while the next press or notification arrives: the
// nested dispatch is no lost bus, the arrival is handled within the modal loop, and later ones too.
TEST(SessionBusClients, AModalLoopInsideABusCallbackIsNotALostBus) {
    xqtest::TempHome home;
    xqtest::PrivateBus bus;
    if (!bus.running()) GTEST_SKIP() << "dbus-daemon is not available";
    BusLostNotices notices;
    testing::internal::CaptureStderr();
    {
        SCOPED_TRACE("hot-key handler");
        xqtest::BusPeer peer;
        ASSERT_TRUE(peer.ok());
        HeldHotKey hotKey(97, cmdKey);
        ASSERT_EQ(hotKey.status, noErr);
        bool heardWithin = false;
        hotKey.presses.duringFirst = [&] {
            Send::press(peer, 97, cmdKey);
            heardWithin =
                RunLoop::main().runUntil([&] { return hotKey.presses.count >= 2; }, 10.0, RunLoopMode::ModalPanel);
        };
        Send::press(peer, 97, cmdKey);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return hotKey.presses.count >= 2; }));
        EXPECT_TRUE(heardWithin);
        Send::press(peer, 97, cmdKey);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return hotKey.presses.count == 3; }));
    }
    {
        SCOPED_TRACE("distributed center observer");
        int first = 0, second = 0, third = 0;
        bool heardWithin = false;
        auto count = [](int& counter) {
            return [&counter](const std::string&, const std::optional<Dictionary>&) { ++counter; };
        };
        center().addObserver(&second, "second", count(second));
        center().addObserver(&third, "third", count(third));
        center().addObserver(&first, "first", [&](const std::string&, const std::optional<Dictionary>&) {
            ++first;
            center().post("second");
            heardWithin = RunLoop::main().runUntil([&] { return second > 0; }, 10.0, RunLoopMode::ModalPanel);
        });
        center().post("first");
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return first > 0 && second > 0; }));
        EXPECT_TRUE(heardWithin);
        center().post("third");
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return third > 0; }));
        for (const void* key : {&first, &second, &third}) center().removeObserver(key, std::nullopt);
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(notices.count(), 0);
    EXPECT_EQ(log.find("lost the session bus"), std::string::npos) << log;
}

// Another user's process on a shared bus may not press this process's hot keys.
TEST(SessionBusClients, AHotKeyAnswersOnlyItsOwnUser) {
    xqtest::PrivateBus bus;
    if (!bus.running()) GTEST_SKIP() << "dbus-daemon is not available";
    HeldHotKey hotKey(98, cmdKey);
    ASSERT_EQ(hotKey.status, noErr);
    auto connection = BusConnection::shared();
    ASSERT_TRUE(connection);
    auto press = [](sd_bus_message* call) { return sd_bus_message_append(call, "uu", 98u, cmdKey); };
    struct Case {
        uid_t caller;
        std::string answer;
        int presses;
    };
    const Case cases[] = {{::geteuid() + 1, SD_BUS_ERROR_ACCESS_DENIED, 0}, {::geteuid(), "", 1}};
    for (const auto& c : cases) {
        // Each call comes from a connection of its own, so the caller is looked up anew.
        connection->setCallerLookup([uid = c.caller](sd_bus_message*) { return std::optional<uid_t>(uid); });
        auto answers = callFromElsewhere(1, HotKeys::busName(98, cmdKey), HotKeys::kObjectPath, HotKeys::kInterface,
                                         "Press", press);
        EXPECT_EQ(answers, std::vector<std::string>{c.answer}) << c.caller;
        EXPECT_EQ(hotKey.presses.count, c.presses) << c.caller;
    }
    connection->setCallerLookup({});
}

// The caller check asks the bus about a caller once, not before every call, and forgets the caller
// when it leaves the bus.
TEST(SessionBusClients, CallersAreLookedUpOncePerConnection) {
    xqtest::PrivateBus bus;
    if (!bus.running()) GTEST_SKIP() << "dbus-daemon is not available";
    ASSERT_TRUE(SessionService::start());
    auto connection = BusConnection::shared();
    ASSERT_TRUE(connection);
    int lookups = 0;
    connection->setCallerLookup([&](sd_bus_message*) {
        ++lookups;
        return std::optional<uid_t>(::geteuid());
    });
    std::string name = SessionService::kBusNamePrefix + std::to_string(::getpid());
    auto call = [&](int times) {
        return callFromElsewhere(times, name, SessionService::kObjectPath, SessionService::kInterface,
                                 "ReviewRequests");
    };
    EXPECT_EQ(call(3), std::vector<std::string>(3, ""));
    EXPECT_EQ(lookups, 1);
    // The caller has closed its connection: its name leaves the bus, and the cache with it.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return connection->cachedCallerCount() == 0; }));
    EXPECT_EQ(call(1), std::vector<std::string>{""});
    EXPECT_EQ(lookups, 2);
    connection->setCallerLookup({});
    SessionService::stop();
}

// Only the owner of the portal's name speaks for the desktop: the same signal from another
// connection changes nothing, also after the name has changed hands.
TEST(SessionBusClients, TheAppearanceFollowsOnlyThePortalsOwner) {
    xqtest::TempHome home;
    xqtest::PrivateBus bus;
    if (!bus.running()) GTEST_SKIP() << "dbus-daemon is not available";
    xqtest::InterfaceScope interface;
    Appearance::followSystemSettingNotices();
    xqtest::BusPeer portal, impostor, successor;
    ASSERT_TRUE(portal.ok() && impostor.ok() && successor.ok());
    ASSERT_GE(sd_bus_request_name(portal.bus(), "org.freedesktop.portal.Desktop", 0), 0);
    auto dark = [] { return Appearance::system()->isDarkFamily(); };

    DesktopAppearance::start();
    // The owner is asked for before anything the center posts now comes back.
    ASSERT_TRUE(waitForNotification("known", [] { center().post("known"); }));
    struct Step {
        const char* who;
        xqtest::BusPeer* from;
        std::uint32_t scheme;
        bool wantDark;
    };
    const Step before[] = {{"impostor", &impostor, 1, false}, {"portal", &portal, 1, true}};
    const Step after[] = {{"former portal", &portal, 2, true}, {"new portal", &successor, 2, false}};
    auto run = [&](const Step& step) {
        SCOPED_TRACE(step.who);
        Send::colorScheme(*step.from, step.scheme);
        ASSERT_TRUE(waitForNotification("marker", [&] { Send::notification(*step.from, "marker"); }));
        EXPECT_EQ(dark(), step.wantDark);
    };
    for (const auto& step : before) run(step);
    ASSERT_GE(sd_bus_release_name(portal.bus(), "org.freedesktop.portal.Desktop"), 0);
    ASSERT_GE(sd_bus_request_name(successor.bus(), "org.freedesktop.portal.Desktop", 0), 0);
    for (const auto& step : after) run(step);
    DesktopAppearance::stop();
}

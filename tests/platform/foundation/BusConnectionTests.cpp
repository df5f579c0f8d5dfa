// The process's one session bus connection: a dispatch re-entered from a callback is no loss, a
// dead bus is reported once and polled no more, and callers' credentials are cached per unique name.

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/detail/BusConnection.h"
#include "support/BusPeer.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

using platform::RunLoop;
namespace RunLoopMode = platform::RunLoopMode;
using platform::detail::BusConnection;

namespace {

constexpr const char* kPath = "/org/xqkit/BusConnectionTest";
constexpr const char* kInterface = "org.xqkit.BusConnectionTest";

void signal(xqtest::BusPeer& peer, const char* member) {
    sd_bus_emit_signal(peer.bus(), kPath, kInterface, member, "");
    peer.flush();
}

class BusConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.running()) GTEST_SKIP() << "dbus-daemon is not available";
        connection = BusConnection::shared();
        ASSERT_TRUE(connection);
        loss = connection->onLoss([this](int) { ++losses; });
    }

    xqtest::PrivateBus bus;
    std::shared_ptr<BusConnection> connection;
    BusConnection::Registration loss;
    int losses = 0;
};

struct Listener {
    Listener(BusConnection* c, xqtest::BusPeer* p, void (*on)(Listener&)) : connection(c), peer(p), onSignal(on) {}
    BusConnection* connection;
    xqtest::BusPeer* peer;
    void (*onSignal)(Listener&);
    int heard = 0;
    bool waited = false;
    platform::detail::SdBusSlotPtr slot;

    // Hears the peer's signals on the connection; `onSignal` runs inside sd-bus's callback.
    bool listen() {
        sd_bus_slot* raw = nullptr;
        std::string rule = std::string("type='signal',path='") + kPath + "',interface='" + kInterface + "'";
        int r = sd_bus_add_match(
            connection->bus(), &raw, rule.c_str(),
            [](sd_bus_message*, void* userdata, sd_bus_error*) {
                auto* self = static_cast<Listener*>(userdata);
                ++self->heard;
                self->onSignal(*self);
                return 0;
            },
            this);
        slot.reset(raw);
        connection->afterUse();
        return r >= 0;
    }
};

// A callback that turns the run loop (as an alert does) while the next message arrives: the nested
// dispatch finds sd-bus busy. That is no lost bus, and nothing spins meanwhile: the source waits off
// the loop until the callback returns, and then the message is read.
TEST_F(BusConnectionTest, ADispatchReenteredFromACallbackIsNotALoss) {
    xqtest::BusPeer peer;
    ASSERT_TRUE(peer.ok());
    Listener listener{connection.get(), &peer, [](Listener& l) {
                          if (l.heard > 1) return;
                          signal(*l.peer, "Second");
                          l.waited = RunLoop::main().runUntil([&] { return !l.connection->isPolled(); }, 10.0,
                                                              RunLoopMode::ModalPanel);
                      }};
    ASSERT_TRUE(listener.listen());

    signal(peer, "First");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return listener.heard == 2; }));
    EXPECT_TRUE(listener.waited) << "the source left the loop while the callback ran";
    EXPECT_TRUE(connection->isPolled());
    EXPECT_FALSE(connection->isLost());
    signal(peer, "Third");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return listener.heard == 3; }));
    EXPECT_EQ(losses, 0);
}

// Work handed to `defer` runs after sd-bus has returned, so a modal loop in it hears the bus.
TEST_F(BusConnectionTest, DeferredWorkMayRunTheLoopAndHearTheBus) {
    xqtest::BusPeer peer;
    ASSERT_TRUE(peer.ok());
    Listener listener{connection.get(), &peer, [](Listener& l) {
                          if (l.heard > 1) return;
                          l.connection->defer([&l] {
                              signal(*l.peer, "Second");
                              l.waited =
                                  RunLoop::main().runUntil([&] { return l.heard == 2; }, 10.0, RunLoopMode::ModalPanel);
                          });
                      }};
    ASSERT_TRUE(listener.listen());

    signal(peer, "First");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return listener.heard == 2; }));
    EXPECT_TRUE(listener.waited) << "the second message was heard within the first one's work";
    EXPECT_EQ(losses, 0);
}

TEST_F(BusConnectionTest, ALostBusIsReportedOnceToEveryClientAndNoLongerPolled) {
    auto& loop = RunLoop::main();
    int second = 0;
    auto other = connection->onLoss([&](int error) {
        EXPECT_LT(error, 0);
        ++second;
    });
    std::size_t before = loop.fileDescriptorCount();
    bus.stopDaemon();
    ASSERT_TRUE(loop.runUntil([&] { return losses > 0 && second > 0; }));
    xqtest::ManualClockScope clock;
    loop.runPending();
    EXPECT_EQ(loop.runMode(RunLoopMode::Default, clock.clock().now() + 1, true), RunLoop::RunResult::TimedOut);
    EXPECT_EQ(losses, 1);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(connection->isLost());
    EXPECT_FALSE(connection->isPolled());
    EXPECT_EQ(loop.fileDescriptorCount(), before - 1);
    // A lost connection is not handed out again.
    EXPECT_NE(BusConnection::shared(), connection);
}

TEST_F(BusConnectionTest, ClientsOfOneBusShareOneConnection) {
    EXPECT_EQ(BusConnection::shared(), connection);
    {
        xqtest::PrivateBus another;
        ASSERT_TRUE(another.running());
        auto moved = BusConnection::shared();
        ASSERT_TRUE(moved);
        EXPECT_NE(moved, connection) << "another bus, another connection";
        EXPECT_EQ(moved->address(), another.address());
    }
    EXPECT_EQ(BusConnection::shared(), connection);
}

TEST(BusConnectionRule, OnlyACallerKnownToBeTheSameUserPasses) {
    struct Case {
        std::optional<uid_t> caller;
        uid_t own;
        bool allowed;
    };
    const Case cases[] = {{1000, 1000, true}, {1001, 1000, false}, {0, 1000, false}, {std::nullopt, 0, false}};
    for (const auto& c : cases) EXPECT_EQ(BusConnection::sameUser(c.caller, c.own), c.allowed);
}

}  // namespace

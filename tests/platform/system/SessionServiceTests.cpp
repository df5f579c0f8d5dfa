// The simulated session driven over the bus, as xq-session drives it; who may drive it from outside,
// and the switch that takes the interface away.

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/appkit/Desktop.h"
#include "platform/system/Session.h"
#include "platform/system/SessionService.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

// Calls SelectInFinder with `urls` from another connection, on another thread, while this thread's
// run loop serves the call; answers the call's result.
int selectOverTheBus(const std::vector<std::string>& urls) {
    // The result starts at 1, which neither a success (0) nor a negative sd-bus error can produce,
    // so the wait on the run loop below knows the client is done once the value changes.
    std::atomic<int> result{1};
    std::thread client([&] {
        sd_bus* bus = nullptr;
        sd_bus_message* call = nullptr;
        std::vector<char*> list;
        // sd_bus_message_append_strv takes a null-terminated array of char pointers; these point
        // into the caller's strings, which stay alive until the thread is joined.
        for (const auto& url : urls) list.push_back(const_cast<char*>(url.c_str()));
        list.push_back(nullptr);
        // The service is reached under the prefix followed by this process's id, and the client
        // opens its own user-bus connection so the call really crosses the bus.
        std::string name = std::string(SessionService::kBusNamePrefix) + std::to_string(::getpid());
        int r = sd_bus_open_user(&bus);
        if (r >= 0)
            r = sd_bus_message_new_method_call(bus, &call, name.c_str(), SessionService::kObjectPath,
                                               SessionService::kInterface, "SelectInFinder");
        if (r >= 0) r = sd_bus_message_append_strv(call, list.data());
        // The timeout is in microseconds: 100 × 1000000 is 100 seconds, a little under the 110
        // seconds this thread's run loop is given.
        if (r >= 0) r = sd_bus_call(bus, call, 100 * 1000000ull, nullptr, nullptr);
        sd_bus_message_unref(call);
        sd_bus_flush_close_unref(bus);
        // A negative sd-bus code is passed back as it is, and any success becomes 0.
        result = r < 0 ? r : 0;
    });
    // This thread has to serve the call from its run loop; going straight to join would leave the
    // call unanswered until it timed out.
    RunLoop::current().runUntil([&] { return result != 1; }, 110);
    client.join();
    return result;
}

// The empty selection, a single item and 300000 items all go through the same call, and each must
// come back whole.
TEST(SessionServiceTest, ALargeFinderSelectionArrivesWhole) {
    xqtest::PrivateBus bus;
    ASSERT_TRUE(bus.running());
    // Resetting the shared session and desktop before starting and after stopping keeps selections
    // from other tests out of this one.
    Session::shared().reset();
    Desktop::shared().reset();
    ASSERT_TRUE(SessionService::start());
    for (std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(300000)}) {
        std::vector<std::string> urls;
        urls.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            urls.push_back("file:///Users/me/Downloads/archive%20" + std::to_string(i) + ".zip");
        ASSERT_EQ(selectOverTheBus(urls), 0) << count;
        // The stored selection must equal what was sent, in the same order.
        EXPECT_EQ(Desktop::shared().finderSelection(), urls) << count;
    }
    SessionService::stop();
    Session::shared().reset();
    Desktop::shared().reset();
}

}  // namespace

// Driving is allowed only when the two uids are equal; root gets no exception either way, and
// unknown credentials are refused.
TEST(SessionService, OnlyACallerOfTheSameUserMayDriveTheSession) {
    struct Case {
        const char* label;
        std::optional<uid_t> caller;
        uid_t own;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"same user", 1000, 1000, true},         {"another user", 1001, 1000, false},
        {"root towards a user", 0, 1000, false}, {"a user towards root", 1000, 0, false},
        {"root towards root", 0, 0, true},       {"credentials unknown", std::nullopt, 1000, false},
    };
    for (const auto& c : cases) EXPECT_EQ(SessionService::callerMayDrive(c.caller, c.own), c.allowed) << c.label;
}

TEST(SessionService, TheEnvironmentSwitchesTheInterfaceOff) {
    struct Case {
        std::optional<std::string> setting;
        bool off;
    };
    // Only the exact value "0" switches the interface off; unset, "1" and the empty string all
    // leave it on.
    const std::vector<Case> cases = {{std::nullopt, false}, {"0", true}, {"1", false}, {"", false}};
    for (const auto& c : cases) {
        // A nullopt setting stands for the variable being unset, as the "(unset)" label in the
        // message shows.
        xqtest::ScopedEnv env(SessionService::kSwitchVariable, c.setting);
        EXPECT_EQ(SessionService::isSwitchedOff(), c.off) << c.setting.value_or("(unset)");
        if (c.off) {
            // While the switch is off, start refuses to bring the service up.
            EXPECT_FALSE(SessionService::start());
        }
    }
}

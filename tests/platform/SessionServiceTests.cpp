// Who may drive the session from outside, and the switch that takes the interface away.

#include <gtest/gtest.h>

#include "platform/system/SessionService.h"
#include "support/TestSupport.h"

using platform::SessionService;

// Only a known caller whose uid equals the session's own may drive it, and root gets no exception
// in either direction.
TEST(SessionService, OnlyACallerOfTheSameUserMayDriveTheSession) {
    struct Case {
        const char* label;
        std::optional<uid_t> caller;
        uid_t own;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"same user", 1000, 1000, true},
        {"another user", 1001, 1000, false},
        {"root towards a user", 0, 1000, false},
        {"a user towards root", 1000, 0, false},
        {"root towards root", 0, 0, true},
        {"credentials unknown", std::nullopt, 1000, false},
    };
    // The label names the failing row, since one loop checks all six cases.
    for (const auto& c : cases) EXPECT_EQ(SessionService::callerMayDrive(c.caller, c.own), c.allowed) << c.label;
}

TEST(SessionService, TheEnvironmentSwitchesTheInterfaceOff) {
    struct Case {
        std::optional<std::string> setting;
        bool off;
    };
    // Only the text "0" turns the interface off; unset, "1" and the empty string all leave it on.
    const std::vector<Case> cases = {{std::nullopt, false}, {"0", true}, {"1", false}, {"", false}};
    for (const auto& c : cases) {
        // env lives for one loop iteration, so each case starts from its own setting of the switch
        // variable.
        xqtest::ScopedEnv env(SessionService::kSwitchVariable, c.setting);
        EXPECT_EQ(SessionService::isSwitchedOff(), c.off) << c.setting.value_or("(unset)");
        if (c.off) {
            // A switched-off service must refuse to start.
            EXPECT_FALSE(SessionService::start());
        }
    }
}

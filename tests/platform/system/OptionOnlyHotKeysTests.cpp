// The releases that refuse Option-only hot keys: 15.0 up to, not including, 15.3.

#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/ProcessInfo.h"
#include "platform/system/OptionOnlyHotKeys.h"

using namespace platform;

namespace {

TEST(OptionOnlyHotKeys, RefusedFrom15Point0UpTo15Point3) {
    struct Case {
        OperatingSystemVersion version;
        bool refused;
    };
    // The cases sit on both edges: 14.99.99 is accepted, 15.0.0 is the first refused, 15.2.99 the
    // last refused and 15.3.0 the first accepted again. Later majors are accepted too.
    for (const Case& c : std::vector<Case>{
             {{14, 7, 6}, false},
             {{14, 99, 99}, false},
             {{15, 0, 0}, true},
             {{15, 1, 1}, true},
             {{15, 2, 0}, true},
             {{15, 2, 99}, true},
             {{15, 3, 0}, false},
             {{15, 5, 0}, false},
             {{16, 0, 0}, false},
             {{26, 0, 0}, false},
         }) {
        EXPECT_EQ(refusesOptionOnlyHotKeys(c.version), c.refused)
            << c.version.majorVersion << "." << c.version.minorVersion << "." << c.version.patchVersion;
    }
}

TEST(OptionOnlyHotKeys, FollowsTheVersionThisProcessReports) {
    auto& info = ProcessInfo::processInfo();
    // The answer follows the version set on the shared ProcessInfo.
    info.setOperatingSystemVersion(OperatingSystemVersion{15, 1, 0});
    EXPECT_TRUE(systemRefusesOptionOnlyHotKeys());
    info.setOperatingSystemVersion(OperatingSystemVersion{15, 3, 0});
    EXPECT_FALSE(systemRefusesOptionOnlyHotKeys());
    // Clearing the override leaves no forced version for later tests in this process.
    info.setOperatingSystemVersion(std::nullopt);
}

}  // namespace

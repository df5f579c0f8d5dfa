/*
 * Checks how the app's running environment is judged from codesign output, that each environment's
 * raw name round-trips, and that detection runs the tool named by XQ_TOOL_CODESIGN and logs what
 * it found or the error it met. A fixture writes a shell script that prints given text to standard
 * error and exits with a given status, and it points that variable at the script for the fixture's
 * lifetime, so each block of a test runs against its own output. OS version parsing, range checks
 * and comparisons are tested against a running version set on the shared process info, which the
 * test clears afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unordered_set>

#include "XQKit/AppEnvironment.h"
#include "XQKit/XQLog.h"
#include "support/TestSupport.h"

using namespace XQKit;

namespace {

// A stand-in for codesign that prints `output` on standard error (as codesign does) and exits with
// `status`.
struct CodesignFixture {
    // The output goes to a file that the script cats, so any text can be printed without quoting
    // it inside the script.
    CodesignFixture(const xqtest::TempHome& home, const std::string& output, int status = 0) {
        std::string path = home / "codesign";
        xqtest::writeFile(home / "codesign.out", output);
        xqtest::writeFile(
            path, "#!/bin/sh\ncat \"" + (home / "codesign.out") + "\" >&2\nexit " + std::to_string(status) + "\n");
        ::chmod(path.c_str(), 0755);
        // Set last, once the script exists, and held in a pointer so the variable is restored when
        // the fixture is destroyed at the end of its block.
        env = std::make_unique<xqtest::ScopedEnv>("XQ_TOOL_CODESIGN", path);
    }
    std::unique_ptr<xqtest::ScopedEnv> env;
};

// Turns release logging on for its scope, so the detection log lines reach standard error.
struct LogOn {
    LogOn() { XQ_LOG_RELEASE = true; }
    ~LogOn() { XQ_LOG_RELEASE = false; }
};

// Sample signature text that must classify as appStore.
const char* const kAppStore =
    "Executable=/Applications/X.app/Contents/MacOS/X\n"
    "Identifier=cn.example.x\n"
    "Authority=Apple Mac OS Application Signing\n"
    "Authority=Apple Worldwide Developer Relations Certification Authority\n"
    "Authority=Apple Root CA\n"
    "TeamIdentifier=ABCDE12345\n";

}  // namespace

TEST(AppEnvironment, RawValuesRoundTripExactly) {
    for (auto e : {AppEnvironment::appStore, AppEnvironment::testFlight, AppEnvironment::developerID,
                   AppEnvironment::adHoc, AppEnvironment::development, AppEnvironment::other})
        EXPECT_EQ(AppEnvironmentFromRawValue(rawValue(e)), e);
    EXPECT_EQ(rawValue(AppEnvironment::appStore), "App store");
    // Raw names are case-sensitive: "App Store" with a capital S does not match the appStore name.
    EXPECT_EQ(AppEnvironmentFromRawValue("App Store"), std::nullopt);
    EXPECT_EQ(AppEnvironmentFromRawValue(""), std::nullopt);
    // The two equal values collapse into one entry, so the enum works as a hashed key.
    std::unordered_set<AppEnvironment> set{AppEnvironment::adHoc, AppEnvironment::adHoc};
    EXPECT_EQ(set.size(), 1u);
}

TEST(AppEnvironment, TheLastKnownAuthorityDecides) {
    struct Case {
        std::string output;
        AppEnvironment expected;
    } cases[] = {
        {kAppStore, AppEnvironment::appStore},
        {"Authority=TestFlight Beta Distribution\nAuthority=Apple Root CA", AppEnvironment::testFlight},
        {"Authority=Developer ID Application: Example Ltd (ABCDE12345)\nAuthority=Developer ID Certification "
         "Authority\nAuthority=Apple Root CA",
         AppEnvironment::developerID},
        {"Authority=Apple Distribution: Example Ltd (ABCDE12345)", AppEnvironment::adHoc},
        {"Authority=Apple Development: dev@example.com (XYZ)", AppEnvironment::development},
        {"Executable=/x\nSignature=adhoc\nTeamIdentifier=not set", AppEnvironment::other},
        {"Authority=Apple Development: a\nAuthority=Developer ID Application: b", AppEnvironment::developerID},
        {" Authority=Apple Development: indented", AppEnvironment::other},
        {"", AppEnvironment::other},
    };
    // The last recognised Authority line decides, so a development line followed by a Developer ID
    // line gives developerID. A line must start with "Authority=", so an indented one counts for
    // nothing, and output without any authority gives other.
    for (const auto& c : cases) EXPECT_EQ(appEnvironmentFromCodesignOutput(c.output), c.expected) << c.output;
}

TEST(AppEnvironment, DetectionRunsCodesignAndLogs) {
    xqtest::TempHome home;
    LogOn log;
    {
        CodesignFixture codesign(home, kAppStore);
        testing::internal::CaptureStderr();
        EXPECT_EQ(detectAppEnvironment(home / "X.app"), AppEnvironment::appStore);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("当前App的运行环境为：App store"), std::string::npos);
    }
    {
        // A nonzero exit logs the tool's output as the error and skips the environment line.
        CodesignFixture codesign(home, "X.app: code object is not signed at all\n", 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(detectAppEnvironment(home / "X.app"), AppEnvironment::other);
        std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_NE(logged.find("Get AppRunningEnvironment error: X.app: code object is not signed at all"),
                  std::string::npos);
        EXPECT_EQ(logged.find("当前App的运行环境为"), std::string::npos);
    }
    {
        // With the variable unset the tool cannot be found; the error is logged and the result is
        // still logged as Other.
        xqtest::ScopedEnv none("XQ_TOOL_CODESIGN", std::nullopt);
        testing::internal::CaptureStderr();
        EXPECT_EQ(detectAppEnvironment(home / "X.app"), AppEnvironment::other);
        std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_NE(logged.find("Get AppRunningEnvironment error: The file “codesign” doesn’t exist."),
                  std::string::npos);
        EXPECT_NE(logged.find("当前App的运行环境为：Other"), std::string::npos);
    }
}

TEST(OS, VersionTextsAndComparisons) {
    using V = platform::OperatingSystemVersion;
    // Parts that are not numbers are skipped and only the first three numbers are kept: "13.x.2"
    // gives 13.2.0 and "+15..-1.7.9" gives 15, -1, 7. Text with no number, or a number beyond 64
    // bits, gives none.
    EXPECT_EQ(OS::parseVersion("13.x.2"), (V{13, 2, 0}));
    EXPECT_EQ(OS::parseVersion("14"), (V{14, 0, 0}));
    EXPECT_EQ(OS::parseVersion("+15..-1.7.9"), (V{15, -1, 7}));
    EXPECT_EQ(OS::parseVersion(""), std::nullopt);
    EXPECT_EQ(OS::parseVersion("a.b"), std::nullopt);
    EXPECT_EQ(OS::parseVersion("99999999999999999999"), std::nullopt);  // beyond 64 bits

    auto& info = platform::ProcessInfo::processInfo();
    // The range includes its minimum and excludes its maximum. So 15.0.0 is not between 14 and 15,
    // with min and max both 14.6.1 nothing fits, and an empty bound gives false.
    struct Case {
        V running;
        std::string min, max;
        bool between;
    } cases[] = {
        {{14, 6, 1}, "14", "15", true},          {{15, 0, 0}, "14", "15", false},
        {{14, 6, 1}, "14.6.1", "14.6.1", false}, {{14, 6, 1}, "14.6.1", "14.6.2", true},
        {{14, 6, 1}, "", "15", false},           {{13, 9, 9}, "14", "15", false},
    };
    for (const auto& c : cases) {
        info.setOperatingSystemVersion(c.running);
        EXPECT_EQ(OS::between(c.min, c.max), c.between) << c.min << " " << c.max;
    }
    info.setOperatingSystemVersion(V{14, 6, 1});
    EXPECT_TRUE(OS::sameOrLater("14.6"));
    // "13.x.2" parses as 13.2.0, which is below 14.6.1; unparsable or empty text gives false.
    EXPECT_TRUE(OS::sameOrLater("13.x.2"));
    EXPECT_FALSE(OS::sameOrLater("14.7"));
    EXPECT_FALSE(OS::sameOrLater(""));
    EXPECT_FALSE(OS::sameOrLater("x.y"));
    // Clears the set version, so later tests see the process's own.
    info.setOperatingSystemVersion(std::nullopt);

    EXPECT_LT((V{14, 9, 9}), (V{15, 0, 0}));
    EXPECT_GE((V{15, 0, 1}), (V{15, 0, 0}));
}

TEST(AppEnvironment, SandboxAndTestingFollowTheProcess) {
    // With the tool variable unset, codesign cannot run, so detection falls back to other.
    xqtest::ScopedEnv none("XQ_TOOL_CODESIGN", std::nullopt);
    // This test process carries no signature and no sandbox container.
    EXPECT_EQ(AppRunningEnvironment(), AppEnvironment::other);
    EXPECT_FALSE(IsTesting());
    EXPECT_FALSE(AppIsSanbox());
}

// The launch sequence in process: the permission alert, the Automation probe, the tap and its
// two-second timer on the manual clock, and the quit subscription over a private bus.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "TorvaneTool/AppDelegate.h"
#include "TorvaneTool/SpacePreview.h"
#include "XQKit/XQCFNotificationCenter.h"
#include "XQKit/XQLog.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/UserResponses.h"
#include "platform/system/Session.h"
#include "support/PrivateBus.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace XQKit;

using namespace platform;

namespace {

class LaunchSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Session::shared().reset();
        Application::shared()->resetForTesting();
        Application::shared()->setDelegate(delegate);
        UserResponses::shared().setDefaultAnswer(UserResponse::button(1));  // Cancel
        XQ_LOG_RELEASE = true;
    }
    void TearDown() override {
        removeEventTap();
        XQCFNotificationCenter::shared()->removeObserver(delegate);
        Application::shared()->resetForTesting();
        Session::shared().reset();
        XQ_LOG_RELEASE = false;
    }
    // Launches and lets the Automation probe, which runs off the main thread, answer.
    std::string launch() {
        testing::internal::CaptureStderr();
        Application::shared()->finishLaunching();
        delegate->automationProbe().wait();
        RunLoop::main().runPending();
        return testing::internal::GetCapturedStderr();
    }
    template <class F>
    std::string logOf(F body) {
        testing::internal::CaptureStderr();
        body();
        return testing::internal::GetCapturedStderr();
    }
    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
    xqtest::ManualClockScope clock;
    xqtest::ScopedEnv toStderr{"XQ_LOG_TO_STDERR", "1"};
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
};

TEST_F(LaunchSequenceTest, UntrustedLaunchAsksOnceThenTheTimerInstallsTheTapWhenAllowed) {
    std::string log = launch();
    EXPECT_EQ(UserResponses::shared().presented().size(), 1u);  // the Accessibility alert
    EXPECT_EQ(count(log, "无法创建事件监听器"), 1u);
    EXPECT_NE(log.find("没有自动化 -> 访达 权限"), std::string::npos);  // no osascript on this system

    log = logOf([&] { clock.advance(6.0); });
    EXPECT_EQ(count(log, "无法创建事件监听器"), 3u);  // every two seconds
    EXPECT_EQ(currentEventTap(), nullptr);

    Session::shared().setTrusted(true);
    log = logOf([&] { clock.advance(2.0); });
    EXPECT_NE(log.find("创建事件监听器 成功"), std::string::npos);
    ASSERT_NE(currentEventTap(), nullptr);
    EXPECT_EQ(UserResponses::shared().presented().size(), 1u);  // never asked again
    EXPECT_FALSE(Application::shared()->isTerminating());
}

TEST_F(LaunchSequenceTest, TrustedLaunchWithAutomationAllowedAsksNothing) {
    std::string osascript = home / "bin/osascript";
    xqtest::writeFile(osascript, "#!/bin/sh\necho \"\"\n");
    ::chmod(osascript.c_str(), 0755);
    xqtest::ScopedEnv tool("XQ_TOOL_OSASCRIPT", osascript);
    Session::shared().setTrusted(true);
    std::string log = launch();
    EXPECT_TRUE(UserResponses::shared().presented().empty());
    EXPECT_EQ(log.find("没有自动化 -> 访达 权限"), std::string::npos) << log;
    EXPECT_NE(log.find("创建事件监听器 成功"), std::string::npos);
}

// The probe is one exact command line: bash hands osascript a single "-e" argument joined to the
// script, and a failure to run it is only logged.
TEST_F(LaunchSequenceTest, TheAutomationProbeRunsItsExactCommandLine) {
    EXPECT_STREQ(kAutomationProbe, R"(osascript -e'tell application "Finder" to return selection as string')");
    std::string osascript = home / "bin/osascript", received = home / "osascript.args";
    xqtest::ScopedEnv tool("XQ_TOOL_OSASCRIPT", osascript);
    Session::shared().setTrusted(true);
    struct Case {
        const char* what;
        int status;
        bool logsDenied;
    };
    for (const auto& c : std::vector<Case>{{"allowed", 0, false}, {"denied", 1, true}}) {
        xqtest::writeFile(osascript, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + received + "'\nexit " +
                                         std::to_string(c.status) + "\n");
        ::chmod(osascript.c_str(), 0755);
        removeEventTap();
        Application::shared()->resetForTesting();
        Application::shared()->setDelegate(delegate);
        std::string log = launch();
        EXPECT_EQ(xqtest::readFile(received), "1\n-etell application \"Finder\" to return selection as string\n")
            << c.what;
        EXPECT_NE(log.find("cmd '/bin/bash -c osascript -e'tell application \"Finder\" to return selection as string'"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("没有自动化 -> 访达 权限") != std::string::npos, c.logsDenied) << c.what;
        XQCFNotificationCenter::shared()->removeObserver(delegate);
    }
}

// Launching does not wait for the probe: the tap is there while osascript still waits for the user's
// answer, and the denial is logged once the probe has failed.
TEST_F(LaunchSequenceTest, TheTapComesBeforeTheAutomationProbeHasAnswered) {
    std::string osascript = home / "bin/osascript", answer = home / "answer";
    ASSERT_EQ(::mkfifo(answer.c_str(), 0600), 0);
    // Stands for the system's question: waits for a line on the pipe (the read gives up only long
    // after any launch, so a launch that waited for it still ends), then refuses.
    xqtest::writeFile(osascript, "#!/bin/bash\nread -r -t 120 line < '" + answer + "'\nexit 1\n");
    ::chmod(osascript.c_str(), 0755);
    xqtest::ScopedEnv tool("XQ_TOOL_OSASCRIPT", osascript);
    Session::shared().setTrusted(true);
    testing::internal::CaptureStderr();
    Application::shared()->finishLaunching();
    RunLoop::main().runPending();
    EXPECT_NE(currentEventTap(), nullptr);
    EXPECT_NE(delegate->automationProbe().wait_for(std::chrono::seconds(0)), std::future_status::ready);
    int writer = ::open(answer.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "no\n", 3), 3);
    ::close(writer);
    delegate->automationProbe().wait();
    RunLoop::main().runPending();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("创建事件监听器 成功"), std::string::npos) << log;
    EXPECT_EQ(count(log, "没有自动化 -> 访达 权限"), 1u) << log;
}

TEST_F(LaunchSequenceTest, TheTimerBringsBackATimedOutTap) {
    Session::shared().setTrusted(true);
    launch();
    auto first = currentEventTap();
    ASSERT_NE(first, nullptr);
    Session::shared().disableTapsByTimeout();
    RunLoop::main().runPending();
    EXPECT_EQ(currentEventTap(), nullptr);
    clock.advance(2.0);
    EXPECT_NE(currentEventTap(), nullptr);
    EXPECT_NE(currentEventTap(), first);
}

TEST_F(LaunchSequenceTest, TheQuitNotificationFromAnotherProcessEndsTheAgent) {
    xqtest::PrivateBus bus;
    Session::shared().setTrusted(true);
    launch();
    for (bool withInfo : {false, true}) {
        Application::shared()->resetForTesting();
        std::vector<std::string> argv = {std::string(XQ_TOOLS_DIR) + "/xq-notify", "post", quitNotificationName()};
        if (withInfo) argv.insert(argv.end(), {"--user-info", R"({"reason":"update"})"});
        ASSERT_EQ(xqtest::runProgram(argv).status, 0);
        EXPECT_TRUE(RunLoop::main().runUntil([] { return Application::shared()->isTerminating(); }, 10))
            << "with user information: " << withInfo;
    }
}

}  // namespace

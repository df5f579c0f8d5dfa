// The workspace starts applications as processes of their own and collects them when they end.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "platform/appkit/Workspace.h"
#include "platform/foundation/RunLoop.h"
#include "support/HostSignals.h"
#include "support/TestSupport.h"

using xqtest::HostSignals;
using xqtest::kCleanSignals;
using xqtest::signalState;

// An application the workspace starts gets the same clean signal state, runs in a session of its
// own, and is collected by the main loop when it ends: it then reads as terminated and the
// workspace says so.
TEST(Workspace, LaunchedApplicationsStartCleanAndAreCollected) {
    HostSignals host;
    xqtest::TempHome home;
    xqtest::makeAppBundle(home / "Applications", "Probe", "com.example.Probe", "1.0", {},
                          "#!/bin/sh\nexec cat /proc/self/status > \"$HOME/probe-status\"\n");
    auto workspace = platform::Workspace::shared();
    std::vector<std::shared_ptr<platform::RunningApplication>> launched, ended;
    auto& center = workspace->notificationCenter();
    auto onLaunch = center.addObserver(
        platform::kWorkspaceDidLaunchApplicationNotification, nullptr, nullptr, [&](const platform::Notification& n) {
            launched.push_back(std::dynamic_pointer_cast<platform::RunningApplication>(n.object));
        });
    auto onEnd =
        center.addObserver(platform::kWorkspaceDidTerminateApplicationNotification, nullptr, nullptr,
                           [&](const platform::Notification& n) {
                               ended.push_back(std::dynamic_pointer_cast<platform::RunningApplication>(n.object));
                           });
    ASSERT_TRUE(workspace->launchApplication("com.example.Probe", {}));
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !ended.empty(); }, 10.0));
    center.removeObserver(onLaunch);
    center.removeObserver(onEnd);
    ASSERT_EQ(launched.size(), 1u);
    ASSERT_EQ(ended, launched);
    EXPECT_TRUE(ended[0]->isTerminated());
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(signalState(xqtest::readFile(home / "probe-status").value_or("")), kCleanSignals);
}

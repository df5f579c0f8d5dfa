// The permission tests against the simulated session and the real file system, the openers, the
// one-shot alert and the show and monitor flows on the manual clock.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "XQKit/XQLog.h"
#include "XQKit/XQPermissionManager.h"
#include "XQKit/XQPermissionViewController.h"
#include "XQKit/XQPermissionWindowController.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Desktop.h"
#include "platform/appkit/UserResponses.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/system/Session.h"
#include "platform/system/WindowServer.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace XQKit;

using namespace platform;

namespace {

// The scheme the fake System Settings bundle claims, so the pane links the openers use have an
// application to open them.
const std::string kPanesScheme = "x-apple.systempreferences";

// Members are built in declaration order, so the temporary home, interface, clock and launch
// recorder are all in place before the manager. Each test gets a fresh manager.
class PermissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Session::shared().reset();
        // Session and application are process-wide; resetting them keeps trust, activation and
        // termination state from leaking between tests.
        Application::shared()->resetForTesting();
        // System Settings opens the panes' links.
        Dictionary urlType{{"CFBundleURLSchemes", Array{Value(kPanesScheme)}}};
        xqtest::makeAppBundle(home / "Applications", "System Settings", "com.apple.systempreferences", "15.0",
                              Dictionary{{"CFBundleURLTypes", Array{Value(urlType)}}});
    }
    void TearDown() override {
        Session::shared().reset();
        Application::shared()->resetForTesting();
        // Restores the real system version and logging switch changed by some tests.
        ProcessInfo::processInfo().setOperatingSystemVersion(std::nullopt);
        XQ_LOG_RELEASE = false;
    }

    // Full Disk Access counts as granted when a Safari candidate file can be opened, so writing a
    // readable bookmarks file is enough.
    void grantFullDiskAccess() { xqtest::writeFile(home / "Library/Safari/Bookmarks.plist", "bookmarks"); }
    static XQPermissionModelPtr row(XQPermissionAuthType type, std::string desc = {}) {
        return XQPermissionModel::make(type, std::move(desc));
    }
    // Null while no window has been brought up or after the flow has ended.
    XQPermissionWindowControllerPtr window() const { return manager->permissionWindowController(); }
    static std::vector<PresentedDialog> alerts() { return UserResponses::shared().presented(); }

    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
    xqtest::ManualClockScope clock;
    xqtest::LaunchRecorder launcher;
    std::shared_ptr<XQPermissionManager> manager = std::make_shared<XQPermissionManager>();
};

TEST(XQPermissionAuthTypeTest, FromRawValue) {
    EXPECT_EQ(XQPermissionAuthTypeFromRawValue(0), XQPermissionAuthType::none);
    EXPECT_EQ(XQPermissionAuthTypeFromRawValue(1), XQPermissionAuthType::accessibility);
    EXPECT_EQ(XQPermissionAuthTypeFromRawValue(3), XQPermissionAuthType::screenCapture);
    // Only 0 to 3 are valid; 4 and above give no value.
    EXPECT_EQ(XQPermissionAuthTypeFromRawValue(4), std::nullopt);
    EXPECT_EQ(XQPermissionAuthTypeFromRawValue(255), std::nullopt);
    EXPECT_EQ(rawValue(XQPermissionAuthType::fullDiskAccess), 2);
}

// ---- Full Disk Access ---------------------------------------------------------------------------

// Runs `test` as an unprivileged user when this process is root, since root opens any file.
bool asUnprivilegedUser(const std::function<bool()>& test) {
    // Root can open any file, so as root the test has to run in a child that drops to a user
    // without privileges.
    if (geteuid() != 0) return test();
    pid_t child = fork();
    if (child == 0) {
        // The group is changed first, because after setuid the process may no longer change it.
        // Exit code 2 marks a failed drop, 1 a true result and 0 a false result.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(test() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The child works on its own copy of memory; only its exit code comes back. Code 2 fails the
    // test here rather than reading as "not granted".
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_F(PermissionTest, FullDiskAccessOpensTheFirstReadableCandidate) {
    // The unprivileged user must be able to traverse the home folder to reach the Safari files.
    chmod(home.path().c_str(), 0755);  // the unprivileged run must reach the files
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool granted;
    };
    std::string safari = home / "Library/Safari";
    // Existence is not enough: an unreadable file or a dangling link counts as not granted,
    // because the check has to open the file.
    const std::vector<Case> cases = {
        {"no Safari data", [] {}, false},
        {"cloud tabs readable", [&] { xqtest::writeFile(safari + "/CloudTabs.db", "db"); }, true},
        {"bookmarks readable", [&] { xqtest::writeFile(safari + "/Bookmarks.plist", "p"); }, true},
        {"bookmarks unreadable",
         [&] {
             xqtest::writeFile(safari + "/Bookmarks.plist", "p");
             chmod((safari + "/Bookmarks.plist").c_str(), 0);
         },
         false},
        {"bookmarks a dangling link",
         [&] {
             xqtest::makeDirectories(safari);
             symlink((safari + "/gone").c_str(), (safari + "/Bookmarks.plist").c_str());
         },
         false},
    };
    for (const auto& c : cases) {
        // Each case starts with no Library folder at all.
        std::filesystem::remove_all(home / "Library");
        c.arrange();
        // Folders made by `arrange` are opened up so the unprivileged run can traverse them; only
        // the candidate files decide the outcome.
        if (std::filesystem::exists(safari)) {
            chmod((home / "Library").c_str(), 0755);
            chmod(safari.c_str(), 0755);
        }
        EXPECT_EQ(asUnprivilegedUser([&] { return manager->getFullDiskAccessIsEnabled(); }), c.granted) << c.name;
    }
}

// With a sandbox container id set, the check ignores $HOME and looks in the home that the user
// database gives. XQ_PASSWD_FILE points it at a file the test writes. Bookmarks in $HOME therefore
// do not count, and only CloudTabs.db under the database home turns the answer true.
TEST_F(PermissionTest, FullDiskAccessInASandboxUsesTheRealHome) {
    xqtest::ScopedEnv sandbox("APP_SANDBOX_CONTAINER_ID", "com.example.app");
    grantFullDiskAccess();  // in $HOME, which stands for the container
    std::string realHome = home / "real";
    std::string passwd = home / "passwd";
    auto writeEntry = [&](const std::string& homeField) {
        // The entry uses the real uid from getuid, so it matches this process.
        xqtest::writeFile(passwd, "me:x:" + std::to_string(getuid()) + ":0:Me:" + homeField + ":/bin/sh\n");
    };
    xqtest::ScopedEnv database("XQ_PASSWD_FILE", passwd);
    writeEntry(realHome);
    EXPECT_FALSE(manager->getFullDiskAccessIsEnabled());
    xqtest::writeFile(realHome + "/Library/Safari/CloudTabs.db", "db");
    EXPECT_TRUE(manager->getFullDiskAccessIsEnabled());
}

TEST_F(PermissionTest, FullDiskAccessInASandboxWithoutAHomeIsNotGranted) {
    // The user database may have no entry, or one without a home folder: that is "not granted", with
    // one log line, and the process goes on.
    xqtest::ScopedEnv sandbox("APP_SANDBOX_CONTAINER_ID", "");
    // An empty container id still means sandboxed: the failure message below is expected.
    grantFullDiskAccess();
    XQ_LOG_RELEASE = true;
    // Two ways to have no home: no entry for this uid, or an entry for it with an empty home
    // field. Each must yield exactly one log line and false, not a crash.
    for (const std::string& entries :
         {std::string("other:x:1:1::/home/other:/bin/sh\n"), "me:x:" + std::to_string(getuid()) + ":0:Me::/bin/sh\n"}) {
        xqtest::writeFile(home / "passwd", entries);
        xqtest::ScopedEnv database("XQ_PASSWD_FILE", home / "passwd");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(manager->getFullDiskAccessIsEnabled());
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Failed to retrieve home directory in sandbox mode."), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
}

// ---- Screen Recording ---------------------------------------------------------------------------

TEST_F(PermissionTest, ScreenRecordingNeedsANamedWindowOfAnotherApplication) {
    // A grant is seen only when the window list contains a named window owned by a running
    // application other than this process and the Dock. The owner's id must be a number, not text.
    auto& server = WindowServer::shared();
    xqtest::RunningAppProcess notes(xqtest::makeAppBundle(home / "Applications", "Notes", "com.apple.Notes"));
    xqtest::RunningAppProcess dock(xqtest::makeAppBundle(home / "Applications", "Dock", "com.apple.dock"));
    auto window = [](Value pid, const std::string& owner, const std::string& name) {
        return Dictionary{{kCGWindowOwnerPID, pid}, {kCGWindowOwnerName, Value(owner)}, {kCGWindowName, Value(name)}};
    };
    int self = ProcessInfo::processInfo().processIdentifier();
    struct Case {
        const char* name;
        std::vector<Dictionary> others;
        bool allowed;
        bool granted;
    };
    // The first match wins however many windows are listed: empty descriptions or a Dock window
    // before it do not stop the search.
    const std::vector<Case> cases = {
        {"another application's named window", {window(Value(notes.pid()), "Notes", "Groceries")}, true, true},
        {"names withheld without the permission", {window(Value(notes.pid()), "Notes", "Groceries")}, false, false},
        {"only the Dock", {window(Value(dock.pid()), "Dock", "Dock")}, true, false},
        {"the Dock without the permission", {window(Value(dock.pid()), "Dock", "Dock")}, false, false},
        {"own window", {window(Value(self), "test_XQKit", "Mine")}, true, false},
        {"empty name", {window(Value(notes.pid()), "Notes", "")}, true, false},
        {"owner not running", {window(Value(999999), "Gone", "Ghost")}, true, false},
        {"owner as text", {window(Value(std::to_string(notes.pid())), "Notes", "Groceries")}, true, false},
        {"empty descriptions first", {Dictionary{}, window(Value(notes.pid()), "Notes", "Groceries")}, true, true},
        {"the Dock, then another application",
         {window(Value(dock.pid()), "Dock", "Dock"), window(Value(notes.pid()), "Notes", "Groceries")},
         true,
         true},
    };
    for (const auto& c : cases) {
        server.setOtherWindows(c.others);
        // Without the permission the simulated server withholds window names, so even another
        // application's window does not count.
        server.setScreenCaptureAllowed(c.allowed);
        EXPECT_EQ(manager->getScreenCaptureIsEnabled(), c.granted) << c.name;
    }
    // With no list available at all, the answer is false.
    server.setListAvailable(false);
    EXPECT_FALSE(manager->getScreenCaptureIsEnabled()) << "no list";
    // Before 10.15 there is nothing to grant: the answer comes without asking the server.
    ProcessInfo::processInfo().setOperatingSystemVersion(OperatingSystemVersion{10, 14, 6});
    // Before 10.15 there is no such permission, so the answer is true without asking the server.
    EXPECT_TRUE(manager->getScreenCaptureIsEnabled());
}

// ---- openers ------------------------------------------------------------------------------------

TEST_F(PermissionTest, OpenersOpenTheirPaneWithTheirOwnStep) {
    // The synthetic mouse-up of the accessibility opener is expected at this point.
    WindowServer::shared().setPointerLocation({412, 96});
    struct Case {
        std::string opener;
        std::string url;
        std::size_t mouseUps;
        std::size_t captures;
    };
    for (const auto& c : std::vector<Case>{{"openPrivacyAccessibilitySetting", kXQPrivacyAccessibilityURL, 1, 0},
                                           {"openFullDiskAccessSetting", kXQPrivacyAllFilesURL, 0, 0},
                                           {"openScreenCaptureSetting", kXQPrivacyScreenCaptureURL, 0, 1}}) {
        // Reset for each opener so that events and captures from the previous one are not counted;
        // the reset also clears the pointer, so it is set again.
        Session::shared().reset();
        WindowServer::shared().setPointerLocation({412, 96});
        // The capture comes before the pane opens, so that the system lists the application there.
        std::vector<std::string> opened;
        // Starts at 99 so an opener that never launches anything fails the comparison.
        std::size_t capturesAtLaunch = 99;
        // The launcher stands in for opening System Settings: it records the URL arguments and how
        // many captures had already happened, then returns an arbitrary pid.
        Workspace::shared()->setLauncher([&](const LaunchRequest& request) {
            EXPECT_EQ(request.bundleIdentifier, "com.apple.systempreferences");
            opened.insert(opened.end(), request.arguments.begin(), request.arguments.end());
            capturesAtLaunch = WindowServer::shared().captures().size();
            return 999999;
        });
        ASSERT_TRUE(manager->respondsTo(c.opener));
        // Openers are called by name, so the check also covers that the manager answers to each of
        // these selectors.
        ASSERT_TRUE(manager->perform(c.opener));
        EXPECT_EQ(opened, std::vector<std::string>{c.url});
        EXPECT_EQ(capturesAtLaunch, c.captures) << c.opener;

        auto captures = WindowServer::shared().captures();
        ASSERT_EQ(captures.size(), c.captures) << c.opener;
        if (!captures.empty()) {
            // The screen-recording opener captures a 1×1 on-screen area, which registers the
            // application before the pane opens.
            EXPECT_EQ(captures[0].bounds, Rect(0, 0, 1, 1));
            EXPECT_EQ(captures[0].option, kCGWindowListOptionOnScreenOnly);
        }
        auto events = Session::shared().postedSyntheticEvents();
        ASSERT_EQ(events.size(), c.mouseUps) << c.opener;
        if (!events.empty()) {
            EXPECT_EQ(events[0].type(), kSessionEventLeftMouseUp);
            EXPECT_EQ(events[0].location, (Point{412, 96}));
        }
    }
}

// ---- one-shot check -----------------------------------------------------------------------------

TEST_F(PermissionTest, CheckPermissionShowsNothingWhenGrantedOrNone) {
    // The shared manager is used here because checkPermission is called on it elsewhere. `none`
    // and granted types return true without alert or launch.
    auto& shared = XQPermissionManager::shared();
    EXPECT_TRUE(shared.checkPermission(XQPermissionAuthType::none));
    Session::shared().setTrusted(true);
    EXPECT_TRUE(shared.checkPermission(XQPermissionAuthType::accessibility));
    grantFullDiskAccess();
    EXPECT_TRUE(shared.checkPermission(XQPermissionAuthType::fullDiskAccess));
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(launcher.launches().empty());
}

// Whatever the answer, a missing permission returns false. "To Authorize" opens the pane, and for
// accessibility it also posts the mouse-up.
TEST_F(PermissionTest, CheckPermissionExplainsAMissingPermissionInAnAlert) {
    auto& shared = XQPermissionManager::shared();
    struct Case {
        XQPermissionAuthType type;
        long answer;
        std::vector<std::string> opened;
        std::size_t mouseUps;
    };
    for (const auto& c : std::vector<Case>{
             {XQPermissionAuthType::accessibility, 1001, {}, 0},
             {XQPermissionAuthType::accessibility, 1000, {kXQPrivacyAccessibilityURL}, 1},
             {XQPermissionAuthType::fullDiskAccess, 1000, {kXQPrivacyAllFilesURL}, 0},
             {XQPermissionAuthType::screenCapture, 1000, {kXQPrivacyScreenCaptureURL}, 0},
         }) {
        Session::shared().reset();
        UserResponses::shared().reset();
        xqtest::LaunchRecorder recorder;
        // The answers map to button indices: 1000 picks button 0 ("To Authorize") and 1001 picks
        // button 1 ("Cancel").
        UserResponses::shared().answer(UserResponse::button(static_cast<int>(c.answer - 1000)));
        EXPECT_FALSE(shared.checkPermission(c.type));
        auto shown = alerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, XQPermissionLocalized("Kind tips"));
        EXPECT_EQ(shown[0].buttons,
                  (std::vector<std::string>{XQPermissionLocalized("To Authorize"), XQPermissionLocalized("Cancel")}));
        EXPECT_EQ(recorder.openedURLs(), c.opened);
        EXPECT_EQ(Session::shared().postedSyntheticEvents().size(), c.mouseUps);
    }
    // The explanation names the application and the permission.
    EXPECT_EQ(alerts()[0].message, XQPermissionLocalizedFormat("ScreenCapture Tips"));
    EXPECT_NE(alerts()[0].message.find("Screen Recording"), std::string::npos);
}

// The alert comes up in front: the application is activated first, while nothing is shown yet.
TEST_F(PermissionTest, CheckPermissionActivatesTheApplicationBeforeItsAlert) {
    std::vector<std::size_t> alertsAtActivation;
    // The observer records how many alerts were up at each activation; {0} means exactly one
    // activation, and it came before the alert.
    auto token = NotificationCenter::defaultCenter().addObserver(
        kApplicationDidBecomeActiveNotification, nullptr, nullptr,
        [&](const Notification&) { alertsAtActivation.push_back(alerts().size()); });
    for (auto type : {XQPermissionAuthType::accessibility, XQPermissionAuthType::fullDiskAccess,
                      XQPermissionAuthType::screenCapture}) {
        UserResponses::shared().reset();
        alertsAtActivation.clear();
        // Another application is frontmost, so activating this one is a real change.
        Desktop::shared().setFrontmostApplication(Desktop::kFinder);
        UserResponses::shared().answer(UserResponse::button(1));
        EXPECT_FALSE(XQPermissionManager::shared().checkPermission(type));
        EXPECT_EQ(alertsAtActivation, std::vector<std::size_t>{0}) << static_cast<int>(rawValue(type));
        EXPECT_EQ(alerts().size(), 1u);
        EXPECT_TRUE(Application::shared()->isActive());
    }
    // Granted or `none`: nothing is shown, and nothing is activated.
    alertsAtActivation.clear();
    Session::shared().setTrusted(true);
    EXPECT_TRUE(XQPermissionManager::shared().checkPermission(XQPermissionAuthType::accessibility));
    EXPECT_TRUE(XQPermissionManager::shared().checkPermission(XQPermissionAuthType::none));
    // A granted type and `none` must not activate the application.
    EXPECT_TRUE(alertsAtActivation.empty());
    // The observer's closure captures locals of this test, so it is removed before they go away.
    NotificationCenter::defaultCenter().removeObserver(token);
}

// Counts the tests run, to show where a check stops.
class CountingManager : public XQPermissionManager {
public:
    // Counting before deferring to the base shows which tests a caller actually ran.
    bool getPrivacyAccessibilityIsEnabled() override {
        ++tested;
        return XQPermissionManager::getPrivacyAccessibilityIsEnabled();
    }
    bool getFullDiskAccessIsEnabled() override {
        ++tested;
        return XQPermissionManager::getFullDiskAccessIsEnabled();
    }
    int tested = 0;
};

TEST_F(PermissionTest, CheckPermissionAuthStopsAtTheFirstMissing) {
    auto counting = std::make_shared<CountingManager>();
    using T = XQPermissionAuthType;
    // An empty list and a list of only `none` pass without running any test.
    EXPECT_TRUE(counting->checkPermissionAuth({}));
    EXPECT_TRUE(counting->checkPermissionAuth({T::none}));
    EXPECT_FALSE(counting->checkPermissionAuth({T::accessibility, T::fullDiskAccess}));
    // Accessibility is missing, so the check stops there and Full Disk Access is never tested.
    EXPECT_EQ(counting->tested, 1);
    Session::shared().setTrusted(true);
    grantFullDiskAccess();
    EXPECT_TRUE(counting->checkPermissionAuth({T::accessibility, T::fullDiskAccess, T::none}));
    // checkPermissionAuth only answers; even when a permission is missing it shows no alert.
    EXPECT_TRUE(alerts().empty());
}

// ---- show flow ----------------------------------------------------------------------------------

// The window a manager brings up shows that manager's tests, once per row and tick.
TEST_F(PermissionTest, TheWindowAsksTheManagerThatShowsIt) {
    auto counting = std::make_shared<CountingManager>();
    // The rows are tested through `counting`, not the shared manager: two tests when the window is
    // configured after one second, and two more at each refresh tick.
    counting->showPermissionAuth({row(XQPermissionAuthType::accessibility), row(XQPermissionAuthType::fullDiskAccess)});
    clock.advance(1.0);
    ASSERT_NE(counting->permissionWindowController(), nullptr);
    EXPECT_EQ(counting->tested, 2) << "each row tested when it is configured";
    clock.advance(1.0);
    EXPECT_EQ(counting->tested, 4) << "and once more at each refresh";
    // Closing ends the flow, so the timer stops calling `counting`.
    counting->permissionWindowController()->close();
}

TEST_F(PermissionTest, ShowFlowBringsTheWindowUpAfterOneSecondAndClosesItWhenAllPass) {
    int passed = 0;
    manager->allAuthPassedHandler = [&] { ++passed; };
    manager->showPermissionAuth({row(XQPermissionAuthType::accessibility)});
    EXPECT_EQ(window(), nullptr);
    // The window must not be up at 0.999 s and must be up at exactly 1 s.
    clock.advance(0.999);
    EXPECT_EQ(window(), nullptr);
    clock.advance(0.001);
    ASSERT_NE(window(), nullptr);
    auto shown = window()->window();
    EXPECT_TRUE(shown->isVisible());
    // One row gives a window 280 high; two rows give 355 in the monitor test below.
    EXPECT_EQ(shown->frame().height(), 280);
    EXPECT_TRUE(Application::shared()->isActive());
    EXPECT_TRUE(manager->authTypes().empty()) << "the show flow leaves the monitored rows alone";

    clock.advance(1);
    EXPECT_EQ(window()->window(), shown);
    EXPECT_EQ(passed, 0);
    // Once trusted, the next tick closes the window, calls the handler once and clears the timer;
    // later ticks call nothing.
    Session::shared().setTrusted(true);
    clock.advance(1);
    EXPECT_EQ(passed, 1);
    EXPECT_EQ(window(), nullptr);
    EXPECT_TRUE(shown->isClosed());
    EXPECT_EQ(manager->monitorTimer(), nullptr);
    clock.advance(5);
    EXPECT_EQ(passed, 1);
}

TEST_F(PermissionTest, ShowingAgainKeepsTheOpenWindow) {
    manager->showPermissionAuth({row(XQPermissionAuthType::accessibility), row(XQPermissionAuthType::fullDiskAccess)});
    clock.advance(1);
    auto first = window();
    ASSERT_NE(first, nullptr);
    auto oldTimer = manager->monitorTimer();
    // A second show while the window is open invalidates the old timer but keeps the window and
    // its two rows, even though this call passes only one row.
    manager->showPermissionAuth({row(XQPermissionAuthType::accessibility)});
    EXPECT_FALSE(oldTimer->isValid());
    auto items = first->permissionVc()->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->checkBtn()->state(), ControlState::Off);
    Session::shared().setTrusted(true);
    clock.advance(1);
    EXPECT_EQ(window(), first);
    EXPECT_EQ(items[0]->checkBtn()->state(), ControlState::On) << "refreshed at the next tick";
    EXPECT_EQ(first->permissionVc()->items(), items) << "rows are not rebuilt";
    // Only one window is on screen; no second one was created.
    EXPECT_EQ(Window::orderedWindows().size(), 1u);
}

TEST_F(PermissionTest, ClosingTheWindowEndsTheShowFlow) {
    manager->showPermissionAuth({row(XQPermissionAuthType::accessibility)});
    clock.advance(1);
    auto shown = window()->window();
    // A user close ends the flow: controller and timer are both cleared, and later ticks do not
    // bring the window back.
    shown->performClose();
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(manager->monitorTimer(), nullptr);
    clock.advance(3);
    EXPECT_EQ(window(), nullptr);
}

TEST_F(PermissionTest, SkipClosesEverythingThenCallsTheSkipHandler) {
    bool stateAtSkip = false;
    manager->skipHandler = [&] {
        // The handler sees the state after skipping: already marked skipped, with no timer and no
        // window controller.
        stateAtSkip = manager->isSkipped() && !manager->monitorTimer() && !manager->permissionWindowController();
    };
    // Interval 0 is the continuous mode; the window still comes up after one second.
    manager->monitorPermissionAuth({row(XQPermissionAuthType::accessibility)}, 0);
    clock.advance(1);
    ASSERT_NE(window(), nullptr);
    auto shown = window()->window();
    window()->permissionVc()->skipBtn()->performClick();
    EXPECT_TRUE(stateAtSkip);
    EXPECT_TRUE(manager->isSkipped());
    EXPECT_TRUE(shown->isClosed());
    clock.advance(3);
    EXPECT_EQ(window(), nullptr);
}

TEST_F(PermissionTest, QuitCallsTheQuitHandlerThenTerminates) {
    bool terminatingAtQuit = true;
    manager->quitHandler = [&] { terminatingAtQuit = Application::shared()->isTerminating(); };
    manager->showPermissionAuth({row(XQPermissionAuthType::accessibility)});
    clock.advance(1);
    window()->permissionVc()->quitBtn()->performClick();
    // The quit handler runs before termination starts.
    EXPECT_FALSE(terminatingAtQuit);
    EXPECT_TRUE(Application::shared()->isTerminating());
    // A run of the loop takes the stop request that terminating left, so it does not stop later
    // runs of the main loop.
    RunLoop::main().runMode(RunLoopMode::Default, RunLoop::main().now());  // takes the stop request
}

// ---- monitor flow -------------------------------------------------------------------------------

TEST_F(PermissionTest, ContinuousMonitoringWithEverythingGrantedStopsAtTheFirstTick) {
    Session::shared().setTrusted(true);
    int passed = 0;
    manager->allAuthPassedHandler = [&] { ++passed; };
    // With everything already granted, allAuthPassed is true at once; the timer still starts and
    // stops itself at the first tick.
    manager->monitorPermissionAuth({row(XQPermissionAuthType::accessibility), row(XQPermissionAuthType::none)}, 0);
    EXPECT_TRUE(manager->allAuthPassed());
    ASSERT_NE(manager->monitorTimer(), nullptr);
    clock.advance(1);
    EXPECT_EQ(manager->monitorTimer(), nullptr);
    EXPECT_EQ(window(), nullptr);
    // The handler counts only the closing of a window that was shown, so nothing is reported here.
    EXPECT_EQ(passed, 0) << "no window was shown";
}

TEST_F(PermissionTest, ContinuousMonitoringShowsTheWindowUntilAllPass) {
    int passed = 0;
    manager->allAuthPassedHandler = [&] { ++passed; };
    manager->monitorPermissionAuth(
        {row(XQPermissionAuthType::accessibility), row(XQPermissionAuthType::fullDiskAccess)}, -1);
    EXPECT_FALSE(manager->allAuthPassed());
    clock.advance(1);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->window()->frame().height(), 355);
    Session::shared().setTrusted(true);
    clock.advance(1);
    EXPECT_NE(window(), nullptr);
    grantFullDiskAccess();
    clock.advance(1);
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(manager->monitorTimer(), nullptr);
    EXPECT_EQ(passed, 1);
}

TEST_F(PermissionTest, PeriodicMonitoringTestsEveryRepeatAndKeepsRunning) {
    int passed = 0;
    manager->allAuthPassedHandler = [&] { ++passed; };
    // With interval 5, second() counts ticks since the last full test: 4 after four ticks, back to
    // 0 at the fifth, when the full test shows the window.
    manager->monitorPermissionAuth({row(XQPermissionAuthType::accessibility)}, 5);
    clock.advance(4);
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(manager->second(), 4);
    clock.advance(1);
    ASSERT_NE(window(), nullptr) << "up at the fifth tick";
    EXPECT_EQ(manager->second(), 0);

    // Granted between full tests: the refresh of the open window reports it.
    Session::shared().setTrusted(true);
    // Between full tests, the refresh of the open window sees the grant, closes it and calls the
    // handler, while the timer keeps running.
    clock.advance(1);
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(passed, 1);
    ASSERT_NE(manager->monitorTimer(), nullptr);

    // Withdrawn: the window is back at the next full test, five ticks after the last one.
    Session::shared().setTrusted(false);
    // The last full test was at tick 5, so the next is at tick 10: ticks 6 to 9 show nothing and
    // tick 10 brings the window back.
    clock.advance(3);
    EXPECT_EQ(window(), nullptr);
    clock.advance(1);
    EXPECT_NE(window(), nullptr);
}

// Dropping the last reference to the manager must free its window controller, view controller and
// rows, so none of them keeps the manager alive.
TEST_F(PermissionTest, AManagerLetGoFreesItsWindowWithItsControllersAndRows) {
    struct Case {
        const char* name;
        std::function<void(XQPermissionManager&)> arrange;
    };
    const Case cases[] = {
        {"window shown",
         [](XQPermissionManager& m) {
             m.showPermissionAuth({row(XQPermissionAuthType::accessibility), row(XQPermissionAuthType::none)});
         }},
        {"window monitored",
         [](XQPermissionManager& m) { m.monitorPermissionAuth({row(XQPermissionAuthType::accessibility)}, 0); }},
        {"window closed by the user and kept on record",
         [this](XQPermissionManager& m) {
             // With interval 1, the window closed by the user is up again after the next tick.
             m.monitorPermissionAuth({row(XQPermissionAuthType::accessibility)}, 1);
             clock.advance(1);
             m.permissionWindowController()->window()->performClose();
         }},
    };
    for (const auto& c : cases) {
        manager = std::make_shared<XQPermissionManager>();
        c.arrange(*manager);
        clock.advance(1);
        ASSERT_NE(window(), nullptr) << c.name;
        std::weak_ptr<XQPermissionManager> weakManager = manager;
        std::weak_ptr<XQPermissionWindowController> controller = window();
        std::weak_ptr<XQPermissionViewController> viewController = window()->permissionVc();
        std::vector<std::weak_ptr<XQPermissionItem>> rows;
        for (const auto& item : window()->permissionVc()->items()) rows.push_back(item);
        // The timer may outlive the manager; its later ticks must do nothing, and it is
        // invalidated so it does not run into the next case.
        std::weak_ptr<Timer> timer = manager->monitorTimer();
        manager.reset();
        EXPECT_TRUE(weakManager.expired()) << c.name;
        EXPECT_TRUE(controller.expired()) << c.name;
        EXPECT_TRUE(viewController.expired()) << c.name;
        for (const auto& item : rows) EXPECT_TRUE(item.expired()) << c.name;
        clock.advance(2);  // the timer outlives the manager and does nothing
        if (auto running = timer.lock()) running->invalidate();
    }
    // The fixture member is left holding a fresh manager for the rest of the test.
    manager = std::make_shared<XQPermissionManager>();
}

TEST_F(PermissionTest, ATimerOutlivingItsManagerDoesNothing) {
    std::weak_ptr<Timer> timer;
    {
        auto temporary = std::make_shared<XQPermissionManager>();
        temporary->showPermissionAuth({row(XQPermissionAuthType::accessibility)});
        // The manager is gone before the first tick, but the timer is still scheduled.
        timer = temporary->monitorTimer();
    }
    ASSERT_FALSE(timer.expired());
    clock.advance(2);
    // The tick at one second finds no manager and shows no window.
    EXPECT_TRUE(Window::orderedWindows().empty());
    timer.lock()->invalidate();
}

}  // namespace

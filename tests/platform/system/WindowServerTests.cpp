// The window server of the simulated session, running applications by process number, the user
// database and object format strings.

#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/appkit/Desktop.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/UserDatabase.h"
#include "platform/system/Session.h"
#include "platform/system/WindowServer.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

// Each test starts and ends with a reset session, so windows, other windows and flags set by one
// test do not reach the next.
class WindowServerTest : public ::testing::Test {
protected:
    void SetUp() override { Session::shared().reset(); }
    void TearDown() override { Session::shared().reset(); }

    // The window is ordered front so that it is on screen and listed by the window server.
    static WindowPtr showWindow(const std::string& title, Rect frame) {
        auto window = Window::make(frame, WindowStyleMask::Borderless);
        window->title = title;
        window->orderFront();
        return window;
    }
    // Builds the description of another process's window with the keys the window list reports;
    // layer 0 and on-screen are the defaults.
    static Dictionary other(int pid, const std::string& owner, const std::string& name, std::int64_t layer = 0,
                            bool onScreen = true) {
        return Dictionary{{kCGWindowOwnerPID, Value(pid)},
                          {kCGWindowOwnerName, Value(owner)},
                          {kCGWindowName, Value(name)},
                          {kCGWindowLayer, Value(layer)},
                          {kCGWindowIsOnscreen, Value(onScreen)}};
    }
    // Turns a window list into its owner names in list order, so whole lists can be compared.
    static std::vector<std::string> owners(const Array& list) {
        std::vector<std::string> names;
        for (const auto& window : list) names.push_back(window[kCGWindowOwnerName].description());
        return names;
    }
    xqtest::InterfaceScope interface;
};

TEST_F(WindowServerTest, ListsOwnWindowsThenOthersInServerCoordinates) {
    auto window = showWindow("Main", {100, 100, 200, 50});
    WindowServer::shared().setOtherWindows({other(4242, "Notes", "Groceries")});
    // The process's own windows come first, followed by the windows set with setOtherWindows.
    auto list = CGWindowListCopyWindowInfo(kCGWindowListOptionAll, kCGNullWindowID);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    const Value& own = (*list)[0];
    EXPECT_EQ(own[kCGWindowName], Value("Main"));
    EXPECT_EQ(own[kCGWindowOwnerPID].exactly<std::int32_t>(), ProcessInfo::processInfo().processIdentifier());
    EXPECT_EQ(own[kCGWindowNumber].integerValue(), window->windowNumber());
    // y is measured down from the top of the 900-point main screen.
    EXPECT_EQ(own[kCGWindowBounds]["Y"].doubleValue(), 900.0 - 150.0);
    EXPECT_EQ(own[kCGWindowBounds]["Width"].doubleValue(), 200.0);
    EXPECT_EQ((*list)[1][kCGWindowOwnerPID].integerValue(), 4242);
}

TEST_F(WindowServerTest, WithholdsOtherWindowNamesWithoutScreenRecordingExceptTheDocks) {
    WindowServer::shared().setOtherWindows({other(4242, "Notes", "Groceries"), other(4343, "Dock", "Dock")});
    auto names = [] {
        std::vector<Value> result;
        auto list = CGWindowListCopyWindowInfo(0, kCGNullWindowID);
        for (const auto& window : *list) result.push_back(window[kCGWindowName]);
        return result;
    };
    // Without screen capture, another application's window name comes back as an empty Value,
    // while the Dock keeps its name.
    EXPECT_EQ(names(), (std::vector<Value>{Value(), Value("Dock")}));
    // Once capture is allowed, every window name is reported.
    WindowServer::shared().setScreenCaptureAllowed(true);
    EXPECT_EQ(names(), (std::vector<Value>{Value("Groceries"), Value("Dock")}));
}

TEST_F(WindowServerTest, OptionsSelectWindows) {
    auto window = showWindow("Main", {0, 0, 100, 100});
    // Finder sits at desktop level, Notes is off screen and Mail is an ordinary on-screen window,
    // so each option filters out a different one.
    WindowServer::shared().setOtherWindows({other(1, "Finder", "Desktop", kCGDesktopWindowLevel),
                                            other(2, "Notes", "Hidden", 0, false), other(3, "Mail", "Inbox")});
    struct Case {
        CGWindowListOption option;
        CGWindowID relativeTo;
        std::vector<std::string> owners;
    };
    // The process's own windows are listed under its process name.
    std::string self = ProcessInfo::processInfo().processName();
    auto id = static_cast<CGWindowID>(window->windowNumber());
    // Excluding desktop elements drops Finder, and adding on-screen-only also drops the hidden
    // Notes. IncludingWindow with the own id yields only that window, and BelowWindow skips the
    // off-screen Notes. AboveWindow relative to no window yields nothing.
    for (const auto& c : std::vector<Case>{
             {kCGWindowListOptionAll, 0, {self, "Finder", "Notes", "Mail"}},
             {kCGWindowListExcludeDesktopElements, 0, {self, "Notes", "Mail"}},
             {kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, 0, {self, "Mail"}},
             {kCGWindowListOptionIncludingWindow, id, {self}},
             {kCGWindowListOptionOnScreenBelowWindow, id, {"Finder", "Mail"}},
             {kCGWindowListOptionOnScreenAboveWindow, 0, {}},
         }) {
        auto list = CGWindowListCopyWindowInfo(c.option, c.relativeTo);
        ASSERT_TRUE(list);
        EXPECT_EQ(owners(*list), c.owners) << "option " << c.option;
    }
    // With the list unavailable, the call returns an empty result instead of a list.
    WindowServer::shared().setListAvailable(false);
    EXPECT_FALSE(CGWindowListCopyWindowInfo(0, kCGNullWindowID));
}

TEST_F(WindowServerTest, CapturesAreRecordedAndShowOwnWindows) {
    // With y 800 and height 100 on the 900-point screen, the window's top is at 900, which is 0 in
    // server coordinates, so the capture rectangle {0, 0, 1, 1} falls inside it.
    auto window = showWindow("Red", {0, 800, 100, 100});  // the top-left corner of the screen
    window->backgroundColor = Color::red();
    auto image =
        CGWindowListCreateImage({0, 0, 1, 1}, kCGWindowListOptionOnScreenOnly, kCGNullWindowID, kCGWindowImageDefault);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelsWide(), 2);  // one point at the screen's scale of 2
    auto pixel = image->pixel(0, 0);
    ASSERT_TRUE(pixel);
    EXPECT_NEAR(pixel->red, 1.0, 0.01);
    EXPECT_NEAR(pixel->green, 0.0, 0.01);

    // Every capture request is recorded with its bounds and option.
    auto captures = WindowServer::shared().captures();
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].bounds, Rect(0, 0, 1, 1));
    EXPECT_EQ(captures[0].option, kCGWindowListOptionOnScreenOnly);
    // Empty bounds with option 0 give no image, but the request is still recorded, which makes two
    // captures.
    EXPECT_EQ(CGWindowListCreateImage({}, 0, 0, 0), nullptr);
    EXPECT_EQ(WindowServer::shared().captures().size(), 2u);
}

TEST_F(WindowServerTest, MouseEventsAtThePointerArePostedIntoTheSession) {
    // CGEventCreate takes its location from the pointer that was set here.
    WindowServer::shared().setPointerLocation({320, 240});
    auto current = CGEventCreate();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->location, (Point{320, 240}));
    // A key type is refused by the mouse-event constructor.
    EXPECT_FALSE(CGEventCreateMouseEvent(kSessionEventKeyDown, {}, CGMouseButton::Left));
    auto up = CGEventCreateMouseEvent(kSessionEventLeftMouseUp, current->location, CGMouseButton::Left);
    ASSERT_TRUE(up);
    // Posting at the HID location adds the event to the session's synthetic events; the left
    // button is reported as button number 0.
    CGEventPost(EventTapLocation::HID, *up);
    auto posted = Session::shared().postedSyntheticEvents();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].type(), kSessionEventLeftMouseUp);
    EXPECT_EQ(posted[0].location, (Point{320, 240}));
    EXPECT_EQ(posted[0].integerValueField(kMouseEventButtonNumber), 0);
}

TEST(RunningApplicationTest, FoundByProcessNumberWithItsExecutable) {
    xqtest::TempHome home;
    // The test binary itself is found, and its executable's name is checked.
    auto self = RunningApplication::withProcessIdentifier(ProcessInfo::processInfo().processIdentifier());
    ASSERT_NE(self, nullptr);
    ASSERT_TRUE(self->executableURL);
    EXPECT_EQ(self->executableURL->lastPathComponent(), "test_platform_system");

    // The bundle is built under the scratch home and launched; the lookup finds the bundle
    // identifier and the executable inside Contents/MacOS.
    xqtest::RunningAppProcess notes(xqtest::makeAppBundle(home / "Applications", "Notes", "com.apple.Notes"));
    auto app = RunningApplication::withProcessIdentifier(notes.pid());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->bundleIdentifier, "com.apple.Notes");
    ASSERT_TRUE(app->executableURL);
    EXPECT_EQ(app->executableURL->path(), home / "Applications/Notes.app/Contents/MacOS/Notes");

    // Process 1 exists but is not an application, and 0 is no process at all; both give nullptr.
    EXPECT_EQ(RunningApplication::withProcessIdentifier(1), nullptr);  // not an application
    EXPECT_EQ(RunningApplication::withProcessIdentifier(0), nullptr);
}

TEST(WorkspaceTest, RevealingInFinderSelectsTheItemsInFinder) {
    Session::shared().reset();
    // Another application is made frontmost first, so the switch to Finder shows.
    Desktop::shared().setFrontmostApplication("com.example.other");
    auto url = URL::fileURLWithPath("/tmp/a b.zip");
    // The URL's absolute string becomes Finder's selection, and Finder is brought to the front.
    Workspace::shared()->activateFileViewerSelecting({url});
    EXPECT_EQ(Desktop::shared().finderSelection(), std::vector<std::string>{url.absoluteString()});
    EXPECT_EQ(Desktop::shared().frontmostApplication(), "com.apple.finder");
    Session::shared().reset();
}

TEST(UserDatabaseTest, ReadsTheSystemDatabaseOrAGivenFile) {
    auto root = UserDatabase::recordForUID(0);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "root");

    xqtest::TempHome home;
    // The file uses the passwd layout name:password:uid:gid:full name:home:shell; ghost has an
    // empty full name.
    xqtest::writeFile(home / "passwd", "alice:x:501:20:Alice:/Users/alice:/bin/zsh\nghost:x:502:20::/:/bin/sh\n");
    // While XQ_PASSWD_FILE is set, lookups read only that file, so alice is found and uid 0 is
    // not.
    xqtest::ScopedEnv file("XQ_PASSWD_FILE", home / "passwd");
    auto alice = UserDatabase::recordForUID(501);
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->homeDirectory, "/Users/alice");
    EXPECT_EQ(alice->fullName, "Alice");
    EXPECT_FALSE(UserDatabase::recordForUID(0));
}

TEST(StringFormatTest, FillsObjectPlaceholders) {
    struct Case {
        const char* format;
        std::vector<std::string> objects;
        const char* expected;
    };
    // %@ takes the next object, and %n$@ takes object n, counted from 1, as many times as it
    // appears. %% gives one percent sign, unused objects are ignored and a missing one becomes
    // "(null)". Other specifiers such as %d, and a lone trailing %, are left as they are.
    for (const auto& c : std::vector<Case>{
             {"%@ Permissions", {"Torvane"}, "Torvane Permissions"},
             {"%1$@ needs it; switch %1$@ on", {"A"}, "A needs it; switch A on"},
             {"%2$@ then %1$@", {"x", "y"}, "y then x"},
             {"100%% of %@", {"it"}, "100% of it"},
             {"no placeholder", {"ignored"}, "no placeholder"},
             {"%@ and %@", {"one"}, "one and (null)"},
             {"50%d %", {}, "50%d %"},
         })
        EXPECT_EQ(stringWithFormat(c.format, c.objects), c.expected) << c.format;
}

}  // namespace

// Session taps on the X server: a bare Space pressed in the file manager's window passes the tap,
// which swallows it or hands it back as the real event; every other key, Space with a modifier or
// Caps Lock, and Space in another application reach their window without passing this process. The
// "file manager" here is a window of another connection with the file manager's WM_CLASS.

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/Desktop.h"
#include "platform/appkit/KeyCodes.h"
#include "platform/appkit/DesktopDriver.h"
#include "platform/appkit/FileManagers.h"
#include "platform/appkit/XActiveWindow.h"
#include "platform/appkit/XDisplay.h"
#include "platform/appkit/XKeyboard.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/EventTap.h"
#include "platform/system/Session.h"
#include "platform/system/XSessionTap.h"
#include "support/TestSupport.h"
#include "support/XServer.h"

using namespace platform;
using xqtest::XDesktopScope;
using xqtest::XServer;

namespace {

// X keycodes of the left Shift and Caps Lock keys, handed straight to the server's fake input.
constexpr std::uint8_t kLeftShift = 50, kCapsLock = 66;

// What the tap's callback saw and answers.
struct TapRecord {
    // Toolkit key codes of each key-down the callback saw, in order.
    std::vector<std::uint16_t> keyCodes;
    // When true, the callback returns null and swallows the press.
    bool swallow = false;
};

// Events other than key-downs go back unchanged and unrecorded. A key-down's code is recorded
// before the record decides whether the press is swallowed.
SessionEvent* recordingCallback(EventTapProxy, SessionEventType type, SessionEvent* event, void* userInfo) {
    auto* record = static_cast<TapRecord*>(userInfo);
    if (type != kSessionEventKeyDown) return event;
    record->keyCodes.push_back(static_cast<std::uint16_t>(event->integerValueField(kKeyboardEventKeycode)));
    return record->swallow ? nullptr : event;
}

class XSessionTapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server().running()) << xqtest::XServer::missing();
        scope_ = std::make_unique<XDesktopScope>(server());
        ASSERT_TRUE(server().setLayout("us"));
        // Desktop trust is forced on for the test and handed back to the session with nullopt in
        // TearDown.
        Session::shared().setDesktopTrustForTesting(true);
        display_ = XDisplay::shared();
        ASSERT_NE(display_, nullptr);
        space_ = *XKeyboard::xKeycodeOf(KeyCodes::Space);
        // space_ and letterA_ are the X keycodes of the toolkit's Space and A keys.
        letterA_ = *XKeyboard::xKeycodeOf(0);
    }
    void TearDown() override {
        // The tap ends first and the desktop scope last, the reverse of the order they were made
        // in.
        if (tap_) tap_->invalidate();
        tap_.reset();
        other_.reset();
        Session::shared().setDesktopTrustForTesting(std::nullopt);
        scope_.reset();
    }

    static XServer& server() { return XServer::shared(); }

    // Another application comes to the front, as the window manager makes it active.
    void bringToFront(const std::string& wmClass) {
        other_ = std::make_unique<xqtest::OtherApplication>(server().display(), wmClass);
        xcb_window_t window = other_->window();
        ASSERT_TRUE(RunLoop::current().runUntil(
            [&] {
                display_->processPending();
                auto* active = XActiveWindow::shared();
                return active && active->active().window == window && server().focus() == window;
            },
            10.0));
    }

    // The mask holds only the key-down bit, and record_ is the callback's user data, so it must
    // outlive the tap; the tap's source runs only in the given mode.
    void makeTap(std::string_view mode = RunLoopMode::Default) {
        tap_ = EventTap::create(EventTapLocation::Session, EventTapPlacement::HeadInsert, EventTapOptions::Default,
                                std::uint64_t{1} << kSessionEventKeyDown, recordingCallback, &record_);
        ASSERT_NE(tap_, nullptr);
        RunLoop::current().addSource(tap_->runLoopSource(), std::string(mode));
        tap_->enable(true);
    }

    // Presses and releases a key with keys held around it; answers the presses the other
    // application received once this process has handled what the press caused.
    std::vector<std::uint8_t> press(std::uint8_t keycode, const std::vector<std::uint8_t>& held = {},
                                    bool* synthesised = nullptr) {
        server().tapKeycode(keycode, held);
        std::vector<std::uint8_t> received;
        // The press is either held for this process or already delivered; run until the other
        // application has it or the tap has answered (the server then has nothing left to deliver).
        RunLoop::current().runUntil(
            [&] {
                display_->sync();
                auto now = other_->pressesOf(keycode, synthesised);
                received.insert(received.end(), now.begin(), now.end());
                // Once the tap has seen a key and is swallowing, no press will arrive, so the wait
                // ends there instead of at five seconds.
                return !received.empty() || (!record_.keyCodes.empty() && record_.swallow);
            },
            5.0);
        // One more sync and read gathers presses that came in after the condition was last
        // checked.
        display_->sync();
        auto rest = other_->pressesOf(keycode, synthesised);
        received.insert(received.end(), rest.begin(), rest.end());
        return received;
    }

    xqtest::TempHome home_;
    std::unique_ptr<XDesktopScope> scope_;
    XDisplay* display_ = nullptr;
    std::uint8_t space_ = 0, letterA_ = 0;
    std::unique_ptr<xqtest::OtherApplication> other_;
    std::shared_ptr<EventTap> tap_;
    TapRecord record_;
};

// A file manager's class makes the frontmost application Finder, while other applications are
// named by their WM_CLASS.
TEST_F(XSessionTapTest, TheFileManagerInFrontIsFinder) {
    bringToFront("Pcmanfm");
    EXPECT_EQ(Desktop::shared().frontmostApplication(), Desktop::kFinder);
    bringToFront("XTerm");
    EXPECT_EQ(Desktop::shared().frontmostApplication(), "XTerm");
}

// Each case writes or removes the preference, brings a window of the given class to the front, and
// checks both the file manager list and the frontmost name.
TEST_F(XSessionTapTest, TheFileManagersAreAListThePreferencesCanReplace) {
    auto defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults);
    struct Case {
        const char* what;
        Value list;  // absent: the default list
        const char* frontClass;
        bool fileManager;
    };
    // The list replaces the default rather than adding to it. Its lowercase xterm matches the
    // XTerm class, and a string instead of an array leaves Pcmanfm a file manager.
    const Case cases[] = {
        {"PCManFM by default", Value(), "Pcmanfm", true},
        {"Nautilus by its application id", Value(), "org.gnome.Nautilus", true},
        {"a terminal is not one", Value(), "XTerm", false},
        {"a list naming the terminal", Value(Array{Value("xterm")}), "XTerm", true},
        {"PCManFM left out of the list", Value(Array{Value("xterm")}), "Pcmanfm", false},
        {"a list that is no list", Value("pcmanfm"), "Pcmanfm", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.list.isAbsent())
            defaults->removeObject("XQFileManagerWindowClasses");
        else
            defaults->set("XQFileManagerWindowClasses", c.list);
        bringToFront(c.frontClass);
        auto front = desktopDriver().frontClient();
        ASSERT_TRUE(front);
        EXPECT_EQ(FileManagers::contains(*front), c.fileManager);
        EXPECT_EQ(Desktop::shared().frontmostApplication() == Desktop::kFinder, c.fileManager);
    }
    // The preference is removed so later tests see the default list.
    defaults->removeObject("XQFileManagerWindowClasses");
}

// Thunar counts as a file manager here. In both cases the callback sees Space once, as the
// toolkit's Space code rather than the X keycode, and any press the file manager gets is the real
// one, not a synthesised copy.
TEST_F(XSessionTapTest, ABareSpaceInTheFileManagerPassesTheTap) {
    bringToFront("Thunar");
    makeTap();
    struct Case {
        const char* what;
        bool swallow;
        std::vector<std::uint8_t> received;
    };
    const Case cases[] = {
        {"the tap swallows it: the file manager gets nothing", true, {}},
        {"the tap hands it back: the file manager gets the real press", false, {space_}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record is reset so each case counts only its own press.
        record_ = {{}, c.swallow};
        bool synthesised = false;
        EXPECT_EQ(press(space_, {}, &synthesised), c.received);
        EXPECT_EQ(record_.keyCodes, std::vector<std::uint16_t>{KeyCodes::Space});
        EXPECT_FALSE(synthesised);
    }
}

// record_ swallows whatever it sees, so a press that passed the tap would not arrive. Each case
// expects one delivered press and an empty record, and the tap is ended before the next case so no
// grab remains.
TEST_F(XSessionTapTest, OtherPressesNeverPassThisProcess) {
    struct Case {
        const char* what;
        const char* frontClass;
        bool tapped;
        std::uint8_t key;
        std::vector<std::uint8_t> held;
    };
    XActiveWindow* active = nullptr;
    const Case cases[] = {
        {"a letter in the file manager", "Pcmanfm", true, letterA_, {}},
        {"Shift+Space in the file manager", "Pcmanfm", true, space_, {kLeftShift}},
        {"Space in another application", "XTerm", true, space_, {}},
        {"Space in the file manager with no tap", "Pcmanfm", false, space_, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bringToFront(c.frontClass);
        active = XActiveWindow::shared();
        if (c.tapped) makeTap();
        record_ = {{}, true};
        EXPECT_EQ(press(c.key, c.held), std::vector<std::uint8_t>{c.key});
        EXPECT_TRUE(record_.keyCodes.empty());
        if (tap_) tap_->invalidate();
        tap_.reset();
        EXPECT_EQ(XSessionTap::shared()->grabWindow(), XCB_NONE);
    }
    ASSERT_NE(active, nullptr);
}

// Caps Lock is toggled on with one tap and off with another, so the server's state is back as it
// was for later tests.
TEST_F(XSessionTapTest, SpaceWithCapsLockOnIsNotTaken) {
    bringToFront("Pcmanfm");
    makeTap();
    record_ = {{}, true};
    server().tapKeycode(kCapsLock);
    EXPECT_EQ(press(space_), std::vector<std::uint8_t>{space_});
    server().tapKeycode(kCapsLock);
    EXPECT_TRUE(record_.keyCodes.empty());
}

// The grab sits on the file manager's window only: there is none while XTerm is in front, none
// while the tap is disabled or ended, and some window once the tap is enabled again.
TEST_F(XSessionTapTest, AGrabFollowsTheActiveWindowAndEndsWithTheTap) {
    bringToFront("Pcmanfm");
    makeTap();
    EXPECT_EQ(XSessionTap::shared()->grabWindow(), other_->window());
    bringToFront("XTerm");
    EXPECT_EQ(XSessionTap::shared()->grabWindow(), XCB_NONE);
    bringToFront("Thunar");
    EXPECT_EQ(XSessionTap::shared()->grabWindow(), other_->window());
    tap_->enable(false);
    EXPECT_EQ(XSessionTap::shared()->grabWindow(), XCB_NONE);
    tap_->enable(true);
    EXPECT_NE(XSessionTap::shared()->grabWindow(), XCB_NONE);
    tap_->invalidate();
    EXPECT_EQ(XSessionTap::shared()->grabWindow(), XCB_NONE);
}

TEST_F(XSessionTapTest, APressNoTapGetsToIsHandedBackAfterTheLimit) {
    bringToFront("Pcmanfm");
    // The tap's source is only in a mode the loop is not running: it cannot answer.
    makeTap(RunLoopMode::EventTracking);
    record_ = {{}, true};
    server().tapKeycode(space_);
    std::vector<std::uint8_t> received;
    // Running only the modal-panel mode leaves the tap unable to answer; the press must still
    // reach the file manager within ten seconds.
    EXPECT_TRUE(RunLoop::current().runUntil(
        [&] {
            display_->processPending();
            auto now = other_->pressesOf(space_);
            received.insert(received.end(), now.begin(), now.end());
            return !received.empty();
        },
        10.0, RunLoopMode::ModalPanel));
    EXPECT_EQ(received, std::vector<std::uint8_t>{space_});
    // When the tap's mode runs, the press is gone: nothing decides on it any more.
    RunLoop::current().runPending(RunLoopMode::EventTracking);
    // The swallowing record stayed empty, so the late tap never saw the press.
    EXPECT_TRUE(record_.keyCodes.empty());
}

}  // namespace

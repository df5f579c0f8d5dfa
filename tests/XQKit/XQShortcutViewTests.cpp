// The shortcut recorder, driven by real events through the toolkit's event path on the manual clock:
// key-downs and modifier changes while recording, refusals with beep and HUD, deleting, ending by
// clicks inside and outside and in another application, and pausing the shortcut being edited.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "XQKit/XQHud.h"
#include "XQKit/XQShortcutView.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Desktop.h"
#include "platform/appkit/EventMonitor.h"
#include "platform/appkit/Renderer.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/system/AlertVolume.h"
#include "platform/system/KeyboardLayout.h"
#include "platform/system/Session.h"
#include "platform/appkit/UserResponses.h"
#include "support/PrivateBus.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace platform;
using namespace XQKit;

namespace {

// Shorthands for the modifier flags; tests join them with | into one ModifierFlags value to write
// chords such as Command+Shift.
constexpr ModifierFlags kShift = ModifierFlag::Shift, kOption = ModifierFlag::Option, kCommand = ModifierFlag::Command,
                        kFunction = ModifierFlag::Function;

// Fixture: a key window holding one XQShortcutView at (20, 20), 200 by 30, with every
// changedHandler call recorded in changes so tests can count and inspect what the view reported.
class ShortcutViewTest : public ::testing::Test {
protected:
    // The shared session and scripted user responses are reset and the "us" layout is forced
    // before anything is built, so titles and key codes do not carry over from an earlier test.
    void SetUp() override {
        Session::shared().reset();
        UserResponses::shared().reset();
        KeyboardLayouts::setCurrent("us");
        // This application starts frontmost; ClicksEndRecordingOutsideTheView changes that to
        // simulate a click in another application.
        Desktop::shared().setFrontmostApplication(Application::shared()->identifier());
        window = Window::make(Rect{100, 100, 300, 80});
        // The window must be key to receive key events and hold a first responder.
        window->makeKeyAndOrderFront();
        view = View::make<XQShortcutView>(Rect{20, 20, 200, 30});
        window->contentView()->addSubview(view);
        // Laying out now fixes the subviews' frames before any test reads them.
        window->layoutIfNeeded();
        // The handler checks that the sender is this view, appends the new shortcut (null when it
        // was deleted), then runs the optional onChange hook so a test can observe manager state
        // at the moment of the report.
        view->changedHandler = [this](const XQShortcutViewPtr& from, const XQShortcutPtr& shortcut) {
            EXPECT_EQ(from, view);
            changes.push_back(shortcut);
            if (onChange) onChange();
        };
    }
    // The view and window are released first, so their event monitors go with them; then every
    // shortcut is unregistered from the shared manager and the OS version override is cleared so
    // nothing leaks into the next test.
    void TearDown() override {
        view.reset();
        window.reset();
        XQShortcutManager::shared().unregisterAllShortcuts();
        Session::shared().reset();
        UserResponses::shared().reset();
        ProcessInfo::processInfo().setOperatingSystemVersion(std::nullopt);
    }

    // A key-down as the application receives it; answers whether it went on to the window.
    bool key(std::uint16_t keyCode, ModifierFlags flags = {}) {
        // The event is tied to the fixture's window so dispatch treats it as meant for that
        // window.
        auto event = Event::keyEvent(EventType::KeyDown, keyCode, flags);
        event->setWindow(window);
        return Window::dispatchApplicationEvent(event);
    }
    // A left mouse-down at a point in window coordinates, sent through the same application path;
    // its result is ignored because the tests only read recording().
    void clickInWindow(Point location) {
        auto event = Event::mouseEvent(EventType::LeftMouseDown, location);
        event->setWindow(window);
        Window::dispatchApplicationEvent(event);
    }
    // The text the button shows, which comes from the shortcut, the config's empty titles or the
    // held modifiers.
    std::string title() { return view->shortcutBtn()->attributedTitle().string; }
    // HUDs sit two levels down: child windows of the window's child windows, keeping only those
    // that are XQHud.
    std::vector<XQHudPtr> huds() {
        std::vector<XQHudPtr> found;
        for (const auto& backdrop : window->childWindows())
            for (const auto& child : backdrop->childWindows())
                if (auto hud = std::dynamic_pointer_cast<XQHud>(child)) found.push_back(hud);
        return found;
    }
    // Short builder used both to set shortcuts and to compare them through isEqual.
    static XQShortcutPtr S(std::uint16_t keyCode, ModifierFlags flags) { return XQShortcut::make(keyCode, flags); }

    xqtest::TempHome home;
    xqtest::PrivateBus bus;
    // The manual clock moves only on clock.advance, which makes the HUD's one-second timeout
    // deterministic.
    xqtest::ManualClockScope clock;
    xqtest::InterfaceScope interface;
    WindowPtr window;
    XQShortcutViewPtr view;
    // One entry per changedHandler call, in call order.
    std::vector<XQShortcutPtr> changes;
    // Optional hook run inside changedHandler after the change has been recorded.
    std::function<void()> onChange;
};

TEST_F(ShortcutViewTest, ButtonsTitlesAndLayout) {
    // Subview order is fixed: shortcut button, recover button, clear button.
    ASSERT_EQ(view->subviews().size(), 3u);
    EXPECT_EQ(view->subviews()[0], view->shortcutBtn());
    EXPECT_EQ(view->subviews()[1], view->recoverBtn());
    EXPECT_EQ(view->subviews()[2], view->clearBtn());
    EXPECT_TRUE(view->recoverBtn()->isHidden());
    // The small buttons are 12 points wide and side by side, recover at x 173 and clear at 185; y
    // 7.5 centres their 15-point height in the 30-point view.
    EXPECT_EQ(view->recoverBtn()->frame(), (Rect{173, 7.5, 12, 15}));
    EXPECT_EQ(view->clearBtn()->frame(), (Rect{185, 7.5, 12, 15}));
    // By default the shortcut button overhangs the view by 6 points on each side: origin -6, width
    // 200 + 12 = 212.
    Rect button = view->shortcutBtn()->frame();
    EXPECT_EQ(button.origin.x, -6);
    EXPECT_EQ(button.width(), 212);
    EXPECT_EQ(view->recoverBtn()->toolTip, localizedShortcutText("End editing"));
    EXPECT_EQ(view->clearBtn()->toolTip, localizedShortcutText("Delete shortcut"));

    view->display();
    EXPECT_EQ(title(), XQShortcutManager::shared().config()->titleForEmpty);
    EXPECT_EQ(view->shortcutBtn()->toolTip, localizedShortcutText("Click to edit"));
    // The title shows the modifier symbols followed by the key's letter.
    view->setShortcut(S(0, kCommand | kShift));
    view->display();
    EXPECT_EQ(title(), "\u21E7\u2318A");

    // A click toggles recording on: the button turns on, the clear button shows, the button
    // becomes first responder and three event monitors are installed.
    view->shortcutBtn()->performClick();  // begin
    EXPECT_TRUE(view->recording());
    EXPECT_EQ(view->shortcutBtn()->state(), ControlState::On);
    EXPECT_FALSE(view->clearBtn()->isHidden());
    EXPECT_EQ(window->firstResponder(), view->shortcutBtn());
    EXPECT_EQ(view->monitorArr().size(), 3u);
    // While recording, the tooltip shows the current shortcut rather than the click hint.
    EXPECT_EQ(view->shortcutBtn()->toolTip, "\u21E7\u2318A");
    // With no shortcut while recording, the editing-specific empty title applies.
    view->setShortcut(nullptr);
    view->display();
    EXPECT_EQ(title(), XQShortcutManager::shared().config()->titleForEmptyAndEditing);

    // A config set on the view replaces the shared manager's config for the titles.
    auto own = std::make_shared<XQShortcutConfig>();
    own->titleForEmptyAndEditing = "Press keys";
    view->setConfig(own);
    view->display();
    EXPECT_EQ(title(), "Press keys");
    // A second click ends recording, removing every monitor and giving up first responder.
    view->shortcutBtn()->performClick();  // end
    EXPECT_FALSE(view->recording());
    EXPECT_TRUE(view->monitorArr().empty());
    EXPECT_NE(window->firstResponder(), view->shortcutBtn());

    // On 26.0 the button keeps within the view.
    ProcessInfo::processInfo().setOperatingSystemVersion({{26, 0, 0}});
    // Layout runs again so the version override takes effect: origin 0 and width 200 match the
    // view exactly.
    view->layout();
    EXPECT_EQ(view->shortcutBtn()->frame().origin.x, 0);
    EXPECT_EQ(view->shortcutBtn()->frame().width(), 200);
}

TEST_F(ShortcutViewTest, PlainKeysPassAndRefusalsBeepWithAHud) {
    // setRecording starts recording directly, without the click.
    view->setRecording(true);
    std::string before = title();
    // true from key means the event was passed on to the window rather than consumed.
    EXPECT_TRUE(key(0)) << "A alone goes on";
    EXPECT_EQ(title(), before);
    EXPECT_TRUE(key(51)) << "Delete alone is nothing special";
    EXPECT_TRUE(view->recording());

    // Beeps are counted from this point, since earlier activity may already have beeped.
    std::size_t beeps = NSBeepCount();
    // Shift with a letter is refused: one beep, one error HUD, recording continues and the key
    // still passes on.
    EXPECT_TRUE(key(0, kShift)) << "Shift+A is refused but goes on";
    EXPECT_EQ(NSBeepCount(), beeps + 1);
    auto shown = huds();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->textLabel()->stringValue(), localizedShortcutText("Control keys are unavailable"));
    // kXQHudErrorTag on the HUD's custom view marks the error style.
    EXPECT_EQ(shown[0]->customView()->tag(), kXQHudErrorTag);
    EXPECT_TRUE(view->recording());
    // On the manual clock the HUD is removed once a second has passed.
    clock.advance(1.0);
    EXPECT_TRUE(huds().empty()) << "gone after a second";

    // A chord the system holds is also refused with a beep and a HUD, but this event is consumed,
    // and changedHandler is not called.
    EXPECT_FALSE(key(49, kCommand)) << "Command+Space belongs to the system: consumed";
    EXPECT_EQ(NSBeepCount(), beeps + 2);
    ASSERT_EQ(huds().size(), 1u);
    EXPECT_EQ(huds()[0]->textLabel()->stringValue(), localizedShortcutText("Shortcut has been registered by system"));
    EXPECT_TRUE(view->recording());
    EXPECT_TRUE(changes.empty());

    // Function keys arrive with the Function flag, as the keyboard sends them.
    EXPECT_FALSE(key(96, kFunction)) << "F5 alone is accepted";
    // Acceptance ends recording and reports the new shortcut exactly once.
    EXPECT_FALSE(view->recording());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0]->isEqual(S(96, kFunction)));
    EXPECT_TRUE(view->shortcut()->isEqual(S(96, kFunction)));
    EXPECT_FALSE(XQShortcutManager::shared().isRegisterd(S(96, kFunction))) << "the view registers nothing";
}

TEST_F(ShortcutViewTest, HeldModifiersShowWhileRecording) {
    view->setRecording(true);
    // A flags-changed event with Command and Option held, posted through the shared session rather
    // than the window.
    SessionEvent change(kSessionEventFlagsChanged, kCommand | kOption);
    change.setIntegerValueField(kKeyboardEventKeycode, 58);  // the Option key, Command already held
    auto posted = Session::shared().post(change);
    // isDone confirms delivery before the title is read.
    EXPECT_TRUE(posted->isDone());
    // Only the held modifiers' symbols are shown, with no key.
    EXPECT_EQ(title(), "\u2325\u2318");
}

TEST_F(ShortcutViewTest, RecordingTheSameOrAnotherShortcut) {
    auto& manager = XQShortcutManager::shared();
    auto old = S(0, kCommand | kOption);
    // register_ reports success; the test stops if the shortcut could not be registered.
    ASSERT_TRUE(manager.register_(old, [] {}));
    view->setShortcut(old);
    view->setRecording(true);
    // Editing a registered shortcut puts it in the manager's ignore list, so pressing it while
    // recording does not fire its action.
    EXPECT_EQ(manager.ignoreHotKeys().size(), 1u) << "paused while editing";

    // Pressing the same chord again ends recording with no report, and the shortcut stays
    // registered.
    EXPECT_FALSE(key(0, kCommand | kOption));
    EXPECT_FALSE(view->recording());
    EXPECT_TRUE(changes.empty()) << "nothing changed";
    EXPECT_TRUE(manager.isRegisterd(old));
    EXPECT_TRUE(manager.ignoreHotKeys().empty()) << "resumed";

    bool oldGoneFirst = false;
    // onChange runs inside changedHandler, so this records whether the old shortcut was already
    // unregistered when the change was reported.
    onChange = [&] { oldGoneFirst = !manager.isRegisterd(old); };
    view->setRecording(true);
    // A different key with the same modifiers: the old shortcut is unregistered before the report,
    // and the new one is stored but not registered.
    EXPECT_FALSE(key(1, kCommand | kOption));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(oldGoneFirst);
    EXPECT_TRUE(view->shortcut()->isEqual(S(1, kCommand | kOption)));
    EXPECT_FALSE(manager.isRegisterd(S(1, kCommand | kOption)));
}

TEST_F(ShortcutViewTest, DeletingEscapingAndQuitting) {
    auto& manager = XQShortcutManager::shared();
    auto old = S(2, kCommand);
    ASSERT_TRUE(manager.register_(old, [] {}));
    view->setShortcut(old);

    view->setRecording(true);
    // Command with key 51 deletes: changedHandler receives null and the old shortcut is
    // unregistered.
    EXPECT_FALSE(key(51, kCommand)) << "Command+Delete deletes";
    EXPECT_FALSE(view->recording());
    EXPECT_EQ(view->shortcut(), nullptr);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], nullptr);
    EXPECT_FALSE(manager.isRegisterd(old));

    view->setRecording(true);
    EXPECT_FALSE(key(53, kShift)) << "Escape with a modifier ends recording";
    EXPECT_FALSE(view->recording());
    // Ending with Escape reports nothing; the count stays at 1.
    EXPECT_EQ(changes.size(), 1u);

    view->setRecording(true);
    // Command+Q and Command+W end recording but pass on (true), so the application's own commands
    // still work.
    EXPECT_TRUE(key(12, kCommand)) << "Command+Q still quits";
    EXPECT_FALSE(view->recording());
    view->setRecording(true);
    EXPECT_TRUE(key(13, kCommand)) << "Command+W still closes";
    EXPECT_FALSE(view->recording());

    // setShortcut does not report, while clearShortcut does, even outside recording: the count
    // goes from 1 to 2.
    view->setShortcut(S(3, kCommand));
    view->clearShortcut();
    EXPECT_EQ(view->shortcut(), nullptr);
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(ShortcutViewTest, ClicksEndRecordingOutsideTheView) {
    view->setRecording(true);
    clickInWindow({50, 30});  // inside the view (20...220, 20...50)
    EXPECT_TRUE(view->recording());
    // (250, 70) is inside the window but outside the view, so recording ends.
    clickInWindow({250, 70});
    EXPECT_FALSE(view->recording());

    view->setRecording(true);
    // With another application frontmost, the click is posted to the session rather than to this
    // window.
    Desktop::shared().setFrontmostApplication("com.apple.finder");
    SessionEvent click(kSessionEventLeftMouseDown, {});
    Session::shared().post(click);
    EXPECT_FALSE(view->recording()) << "a click in another application";
}

TEST_F(ShortcutViewTest, EndingRecordingResumesEveryPausedShortcut) {
    auto& manager = XQShortcutManager::shared();
    // A shortcut paused before recording stays paused, so together with the view's own the ignore
    // list holds two.
    manager.pauseMonitor(S(5, kCommand));
    view->setShortcut(S(6, kCommand));
    view->setRecording(true);
    EXPECT_EQ(manager.ignoreHotKeys().size(), 2u);
    // recoverShortcut ends editing and empties the whole list, including the shortcut the view did
    // not pause itself.
    view->recoverShortcut();
    EXPECT_TRUE(manager.ignoreHotKeys().empty());
}

TEST_F(ShortcutViewTest, OptionOnlyOn15_1WithoutTrustEndsWithTheAlert) {
    // On 15.1, while the session is not trusted, an Option-only chord is not accepted; an alert is
    // presented instead.
    ProcessInfo::processInfo().setOperatingSystemVersion({{15, 1, 0}});
    // The alert's answer is scripted in advance so presenting it does not block.
    UserResponses::shared().answer(UserResponse::button(1));
    view->setRecording(true);
    EXPECT_FALSE(key(0, kOption));
    EXPECT_FALSE(view->recording());
    EXPECT_TRUE(changes.empty());
    // Exactly one alert is presented, carrying the accessibility message.
    ASSERT_EQ(UserResponses::shared().presented().size(), 1u);
    EXPECT_EQ(UserResponses::shared().presented()[0].message, localizedShortcutText("Accessibility Tips"));

    // Once the session is trusted, the same Option chord is accepted.
    Session::setTrusted(true);
    view->setRecording(true);
    EXPECT_FALSE(key(0, kOption));
    ASSERT_EQ(changes.size(), 1u) << "trusted: accepted";
}

TEST_F(ShortcutViewTest, MonitorsGoWithTheView) {
    // Counted relative to the start, since other monitors may already exist.
    std::size_t before = EventMonitor::monitorCount();
    view->setShortcut(S(7, kCommand));
    view->setRecording(true);
    EXPECT_EQ(EventMonitor::monitorCount(), before + 3);
    // Removing and releasing the view removes its three monitors and resumes its paused shortcut
    // without recording being ended first.
    view->removeFromSuperview();
    view.reset();
    EXPECT_EQ(EventMonitor::monitorCount(), before);
    EXPECT_TRUE(XQShortcutManager::shared().ignoreHotKeys().empty());
}

}  // namespace

namespace {

// The relative luminance of an opaque sRGB colour and the contrast ratio of two, as readability
// guidelines define them (4.5 is the least for text of ordinary size).
double luminance(const RGBA& c) {
    // Each channel is linearised, with a straight line up to 0.04045 and the 2.4 power curve above
    // it; for example 0.5 gives (0.555 / 1.055)^2.4 ≈ 0.214.
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    // The weights add up to 1, so white gives 1 and black gives 0.
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}
double contrast(const RGBA& a, const RGBA& b) {
    double la = luminance(a), lb = luminance(b);
    // The added 0.05 keeps black from giving a zero divisor; white on black gives 1.05 / 0.05 =
    // 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TEST_F(ShortcutViewTest, TheShortcutReadsOnItsButtonInEitherAppearance) {
    view->setShortcut(S(0, kCommand | kOption));
    // Four cases: the light and dark appearances, each with and without recording.
    for (const auto& [appearance, recording] :
         std::vector<std::pair<AppearancePtr, bool>>{{Appearance::aqua(), false},
                                                     {Appearance::aqua(), true},
                                                     {Appearance::darkAqua(), false},
                                                     {Appearance::darkAqua(), true}}) {
        SCOPED_TRACE(appearance->name() + (recording ? ", recording" : ""));
        window->setAppearance(appearance);
        // The button is clicked only when the state must change, because recording carries over
        // from the previous case.
        if (view->recording() != recording) view->shortcutBtn()->performClick();
        ASSERT_EQ(view->recording(), recording);
        // The small buttons are hidden so that only the shortcut button's pixels differ between
        // the two images.
        view->recoverBtn()->setHidden(true);
        view->clearBtn()->setHidden(true);
        // The button's pixels are those that change when it is taken away: its bezel is the colour
        // most of them have, its title the one that stands out most from the bezel.
        auto with = Renderer::imageOfWindow(window, 2);
        view->shortcutBtn()->setHidden(true);
        auto without = Renderer::imageOfWindow(window, 2);
        view->shortcutBtn()->setHidden(false);
        ASSERT_TRUE(with && without);
        // Colours are compared at 8-bit precision, so slight rendering differences count as the
        // same colour.
        auto key = [](const RGBA& c) {
            return std::make_tuple(std::lround(c.red * 255), std::lround(c.green * 255), std::lround(c.blue * 255));
        };
        std::map<std::tuple<long, long, long>, int> counts;
        std::vector<RGBA> changed;
        for (int y = 0; y < with->pixelsHigh(); ++y)
            for (int x = 0; x < with->pixelsWide(); ++x) {
                auto a = with->pixel(x, y), b = without->pixel(x, y);
                // Only pixels that exist in both images and differ after rounding are kept.
                if (a && b && !(key(*a) == key(*b))) {
                    changed.push_back(*a);
                    ++counts[key(*a)];
                }
            }
        ASSERT_FALSE(changed.empty());
        // The most frequent changed colour becomes the bezel; on a tie the first one seen is kept.
        RGBA bezel = changed.front();
        int most = 0;
        for (const auto& c : changed)
            if (int n = counts[key(c)]; n > most) most = n, bezel = c;
        // Starting from 1, the lowest possible ratio, best ends as the highest contrast of any
        // changed pixel against the bezel, which is the title's.
        double best = 1;
        for (const auto& c : changed) best = std::max(best, contrast(c, bezel));
        EXPECT_GE(best, 4.5) << "bezel " << bezel.red << " " << bezel.green << " " << bezel.blue;
    }
}

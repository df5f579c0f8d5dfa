// The user's keys, clicks, wheel and pointer reaching the application's windows, on both desktops:
// text typed into a field under several layouts, buttons clicked, an alert answered by a click, a
// scroll view scrolled by the wheel, tracking areas entered and left, local monitors seeing keys and
// the shortcut recorder recording a combination.

#include "XQKit/XQShortcutManager.h"
#include "XQKit/XQShortcutView.h"
#include "desktop/DesktopBehaviour.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/EventMonitor.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/TextField.h"
#include "platform/foundation/RunLoop.h"

using namespace platform;
using xqtest::DesktopBehaviour;
using xqtest::Stroke;

namespace {

// Key codes in the same US numbering that `typingCases` uses.
constexpr KeyCode kA = 0, kH = 4, kY = 16, kI = 34;
constexpr ModifierFlags kShift = ModifierFlag::Shift,
                        kOptionCommand = ModifierFlags{ModifierFlag::Option, ModifierFlag::Command};

class InputBehaviour : public DesktopBehaviour {
protected:
    // A window in front with the keyboard's focus.
    WindowPtr showWindow(const std::string& title) {
        auto window = Window::make(Rect{100, 100, 320, 200});
        window->title = title;
        window->makeKeyAndOrderFront();
        // Expectations rather than assertions, so a window that does not show still lets the test
        // go on and report later failures.
        EXPECT_TRUE(showsWithFocus(window)) << "the window did not show with the focus";
        EXPECT_EQ(Window::keyWindow(), window);
        return window;
    }
    void typeStrokes(const std::vector<Stroke>& strokes) {
        for (const auto& s : strokes) pressKey(s.key, s.flags);
    }
};

TEST_P(InputBehaviour, AFieldClickedIntoTakesWhatTheLayoutTypes) {
    auto window = showWindow("Typing");
    // One window serves every case; each case adds a fresh field and clears the first responder
    // afterwards, so the next click starts with no field focused.
    for (const auto& c : xqtest::typingCases()) {
        auto field = TextField::textFieldWithString("");
        field->setFrame({20, 80, 200, 24});
        window->contentView()->addSubview(field);
        click(field);
        EXPECT_EQ(window->firstResponder(), field);
        // The layout changes after the click and before the strokes, so the field is already
        // focused when the new layout's keys arrive.
        setLayout(c.layout);
        typeStrokes(c.strokes);
        EXPECT_EQ(field->stringValue(), c.text) << "on " << c.layout;
        field->removeFromSuperview();
        window->makeFirstResponder(nullptr);
    }
}

TEST_P(InputBehaviour, AButtonClickedSendsItsAction) {
    auto window = showWindow("Buttons");
    auto presses = std::make_shared<int>(0);
    auto target = std::make_shared<Object>();
    // The action captures the shared counter by value, so the count is read afterwards through
    // `presses`.
    target->defineAction("press:", [presses](const ObjectPtr&) { ++*presses; });
    auto button = Button::withTitle("Press");
    button->setFrame({20, 20, 120, 30});
    button->setTarget(target);
    button->setAction("press:");
    window->contentView()->addSubview(button);
    click(button);
    EXPECT_EQ(*presses, 1);
    // (300,180) is inside the 320×200 content view but outside the button's 20–140 by 20–50 frame.
    click(window, {300, 180});
    EXPECT_EQ(*presses, 1) << "a click beside the button";
}

TEST_P(InputBehaviour, AnAlertIsAnsweredByAClickOnItsSecondButton) {
    auto alert = Alert::make();
    alert->messageText = "Replace the file?";
    alert->addButton("Replace");
    alert->addButton("Keep Both");
    // The user clicks once the alert is in front of them.
    RunLoop::main().perform([&] { click(alert->buttons()[1]); }, RunLoopMode::ModalPanel);
    EXPECT_EQ(alert->runModal(), ModalResponse::SecondButtonReturn);
    EXPECT_FALSE(alert->window()->isVisible()) << "the alert went away with its answer";
}

TEST_P(InputBehaviour, TheWheelScrollsAScrollView) {
    auto window = showWindow("Scrolling");
    auto scroll = View::make<ScrollView>(Rect{10, 10, 200, 150});
    scroll->setDocumentView(View::make(Rect{0, 0, 200, 1000}));
    window->contentView()->addSubview(scroll);
    // From y=500, +3 lines reaching 530 and then -2 reaching 510 means 10 points per line.
    scroll->contentView()->scrollToPoint({0, 500});
    scrollWheel(scroll, 3);
    EXPECT_EQ(scroll->contentView()->documentVisibleRect().origin.y, 530) << "up shows what is above";
    scrollWheel(scroll, -2);
    EXPECT_EQ(scroll->contentView()->documentVisibleRect().origin.y, 510);
}

TEST_P(InputBehaviour, ATrackingAreaIsEnteredAndLeft) {
    struct Owner : View {
        std::vector<std::string> seen;
        void mouseEntered(const EventPtr&) override { seen.push_back("entered"); }
        void mouseExited(const EventPtr&) override { seen.push_back("exited"); }
    };
    auto window = showWindow("Tracking");
    auto owner = View::make<Owner>(Rect{20, 20, 100, 60});
    window->contentView()->addSubview(owner);
    // The area is the owner's bounds, which are 20–120 by 20–80 in the content view: (250,150) is
    // outside, while (60,50) and (70,40) are both inside, so the second inside move adds no event.
    owner->addTrackingArea(TrackingArea::make(
        owner->bounds(), TrackingAreaOptions::MouseEnteredAndExited | TrackingAreaOptions::ActiveAlways, owner));
    movePointer(window, {250, 150});
    EXPECT_TRUE(owner->seen.empty());
    movePointer(window, {60, 50});
    EXPECT_EQ(owner->seen, (std::vector<std::string>{"entered"}));
    movePointer(window, {70, 40});
    movePointer(window, {250, 150});
    EXPECT_EQ(owner->seen, (std::vector<std::string>{"entered", "exited"}));
}

TEST_P(InputBehaviour, LocalMonitorsSeeTheKeysOfTheKeyWindow) {
    auto window = showWindow("Monitor");
    std::vector<std::string> seen;
    auto monitor = EventMonitor::addLocalMonitor(EventMaskBits::KeyDown, [&](const EventPtr& e) {
        seen.push_back(e->characters() + (e->window() == window ? "" : " elsewhere"));
        // Returning the event unchanged lets it still reach the window; keys from another window
        // would be tagged " elsewhere".
        return e;
    });
    pressKey(kH, kShift);
    pressKey(kI);
    EventMonitor::removeMonitor(monitor);
    // Pressed after the monitor is removed, so 'a' must not appear in `seen`.
    pressKey(kA);
    EXPECT_EQ(seen, (std::vector<std::string>{"H", "i"}));
}

TEST_P(InputBehaviour, TheShortcutRecorderRecordsTheKeyWhateverTheLayout) {
    struct Case {
        const char* layout;
        KeyCode key;
        const char* title;
    } cases[] = {{"us", kA, "\u2325\u2318A"}, {"de", kA, "\u2325\u2318A"}, {"de", kY, "\u2325\u2318Z"}};
    auto window = showWindow("Recorder");
    for (const auto& c : cases) {
        setLayout(c.layout);
        auto view = View::make<XQKit::XQShortcutView>(Rect{20, 20, 200, 30});
        window->contentView()->addSubview(view);
        // Lays the view out so that `shortcutBtn` has a frame to click in.
        window->layoutIfNeeded();
        click(view->shortcutBtn());
        EXPECT_TRUE(view->recording()) << "a click starts recording";
        pressKey(c.key, kOptionCommand);
        EXPECT_FALSE(view->recording()) << "on " << c.layout;
        ASSERT_TRUE(view->shortcut()) << "on " << c.layout;
        EXPECT_EQ(view->shortcut()->keyCode(), c.key);
        EXPECT_EQ(view->shortcut()->modifierFlags(), kOptionCommand);
        view->display();
        EXPECT_EQ(view->shortcutBtn()->attributedTitle().string, c.title) << "on " << c.layout;
        view->removeFromSuperview();
        // Clears the manager's shortcuts so that none carry over into the next case.
        XQKit::XQShortcutManager::shared().unregisterAllShortcuts();
    }
}

INSTANTIATE_DESKTOP_BEHAVIOUR(InputBehaviour);

}  // namespace

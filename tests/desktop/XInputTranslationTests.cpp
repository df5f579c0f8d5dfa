// What the X server's pointer and focus events mean to the toolkit, from event structures made
// here (no server needed): button numbers, click counting by time and distance, the wheel, drags,
// crossing for tracking areas, coordinates from X's top-left origin, focus and key state, and local
// event monitors seeing what the window gets.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <vector>

#include "platform/appkit/Button.h"
#include "platform/appkit/EventMonitor.h"
#include "platform/appkit/TrackingArea.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/XInput.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

// Builds a press or release of the given button at a point relative to the window, with the server
// time and modifier state; the empty initialiser leaves every other field zero.
xcb_button_press_event_t button(std::uint8_t number, bool press, std::uint32_t time, std::int16_t x, std::int16_t y,
                                std::uint16_t state = 0) {
    xcb_button_press_event_t e{};
    e.response_type = press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
    e.detail = number;
    e.time = time;
    e.event_x = x;
    e.event_y = y;
    e.state = state;
    return e;
}

// A motion carries no time, so its time field stays zero.
xcb_motion_notify_event_t motion(std::int16_t x, std::int16_t y, std::uint16_t state = 0) {
    xcb_motion_notify_event_t e{};
    e.response_type = XCB_MOTION_NOTIFY;
    e.event_x = x;
    e.event_y = y;
    e.state = state;
    return e;
}

// The defaults make an ordinary crossing: normal mode, and nonlinear detail, where the other
// window is neither inside nor around this one.
xcb_enter_notify_event_t crossing(bool enter, std::int16_t x, std::int16_t y,
                                  std::uint8_t mode = XCB_NOTIFY_MODE_NORMAL,
                                  std::uint8_t detail = XCB_NOTIFY_DETAIL_NONLINEAR) {
    xcb_enter_notify_event_t e{};
    e.response_type = enter ? XCB_ENTER_NOTIFY : XCB_LEAVE_NOTIFY;
    e.event_x = x;
    e.event_y = y;
    e.mode = mode;
    e.detail = detail;
    return e;
}

xcb_focus_in_event_t focus(bool in, std::uint8_t mode = XCB_NOTIFY_MODE_NORMAL,
                           std::uint8_t detail = XCB_NOTIFY_DETAIL_NONLINEAR) {
    xcb_focus_in_event_t e{};
    e.response_type = in ? XCB_FOCUS_IN : XCB_FOCUS_OUT;
    e.mode = mode;
    e.detail = detail;
    return e;
}

// Every xcb event structure begins with the same response_type header as xcb_generic_event_t,
// which lets the translator read any of them through this pointer.
template <class T>
const xcb_generic_event_t* generic(const T& e) {
    return reinterpret_cast<const xcb_generic_event_t*>(&e);
}

// Members are constructed in declaration order and destroyed in reverse, so the temporary home and
// interface scope outlive the translator and window.
class XInputTranslation : public ::testing::Test {
protected:
    void SetUp() override {
        // The window sits at (100,100) and is 200 by 100, so X's window-relative y maps to 100
        // minus y.
        window = Window::make(Rect{100, 100, 200, 100});
        window->makeKeyAndOrderFront();
    }
    // Answers a list because one X event may give no toolkit event, as a wheel release does.
    std::vector<EventPtr> translate(const xcb_generic_event_t* e) { return translator.translate(e, *window, nullptr); }
    template <class T>
    EventPtr one(const T& e) {
        auto events = translate(generic(e));
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? nullptr : events.front();
    }

    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
    XInputTranslator translator;
    WindowPtr window;
};

TEST_F(XInputTranslation, ButtonsAreLeftOtherAndRight) {
    struct Case {
        std::uint8_t button;
        bool press;
        EventType type;
    } cases[] = {
        {1, true, EventType::LeftMouseDown},  {1, false, EventType::LeftMouseUp},
        {2, true, EventType::OtherMouseDown}, {2, false, EventType::OtherMouseUp},
        {3, true, EventType::RightMouseDown}, {3, false, EventType::RightMouseUp},
        {8, true, EventType::OtherMouseDown}, {9, false, EventType::OtherMouseUp},
    };
    // The first press is at 15000, and each case comes 5000 later.
    std::uint32_t time = 10000;
    for (const auto& c : cases) {
        // Far apart in time, so each press starts a series of its own.
        auto e = one(button(c.button, c.press, time += 5000, 5, 5, XCB_MOD_MASK_SHIFT));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->type(), c.type) << "button " << int(c.button);
        EXPECT_EQ(e->clickCount(), 1);
        EXPECT_EQ(e->modifierFlags(), ModifierFlags(ModifierFlag::Shift));
    }
}

// With the window 100 high, y becomes 100 minus the X value: (10,20) becomes (10,80) and (199,99)
// becomes (199,1).
TEST_F(XInputTranslation, PointsAreInTheWindowsCoordinatesWithYUp) {
    struct Case {
        std::int16_t x, y;
        Point expected;
    } cases[] = {{0, 0, {0, 100}}, {10, 20, {10, 80}}, {199, 99, {199, 1}}};
    for (const auto& c : cases) {
        auto e = one(motion(c.x, c.y));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->locationInWindow(), c.expected) << c.x << "," << c.y;
    }
    // A flipped content view keeps the window's coordinates: only the view's own are top-down.
    auto flipped = View::make({0, 0, 200, 100});
    flipped->setFlipped(true);
    window->setContentView(flipped);
    auto e = one(motion(10, 20));
    ASSERT_TRUE(e);
    EXPECT_EQ(flipped->convertPointFrom(e->locationInWindow(), nullptr), (Point{10, 20}));
}

TEST_F(XInputTranslation, ClicksCountUpWhenCloseInTimeAndPlace) {
    struct Press {
        std::uint8_t button;
        std::uint32_t time;
        std::int16_t x, y;
        int count;
    };
    // The limits come from the translator itself, so the cases follow any change to them.
    const std::uint32_t soon = XInputTranslator::kDoubleClickMilliseconds;
    const int near = XInputTranslator::kDoubleClickDistance;
    // The second press is exactly soon later and near off on both axes, so both limits are
    // inclusive. The fourth comes soon plus 1 after the third. The seventh, 2 ms after the fifth
    // and at the same place, stays at 1 because the right button pressed in between broke the
    // series. The last two are 21 ms apart in 32-bit unsigned arithmetic.
    const Press presses[] = {
        {1, 1000, 50, 50, 1},
        {1, 1000 + soon, 50 + near, 50 - near, 2},       // at the limits of both
        {1, 1000 + 2 * soon, 50, 50, 3},                 // a triple click
        {1, 1000 + 3 * soon + 1, 50, 50, 1},             // too late
        {1, 1000 + 3 * soon + 2, 50 + near + 1, 50, 1},  // too far
        {3, 1000 + 3 * soon + 3, 50 + near + 1, 50, 1},  // another button
        {1, 1000 + 3 * soon + 4, 50 + near + 1, 50, 1},
        {1, 0xFFFFFFF0u, 10, 10, 1},
        {1, 5, 10, 10, 2},  // the server's clock wrapped around in between
    };
    for (const auto& p : presses) {
        auto down = one(button(p.button, true, p.time, p.x, p.y));
        auto up = one(button(p.button, false, p.time, p.x, p.y));
        ASSERT_TRUE(down && up);
        EXPECT_EQ(down->clickCount(), p.count) << "press at " << p.time;
        EXPECT_EQ(up->clickCount(), p.count) << "a release counts as its press";
    }
    // The same place in another window starts over.
    auto other = Window::make(Rect{400, 100, 200, 100});
    translator.translate(generic(button(1, true, 100, 10, 10)), *window, nullptr);
    auto second = translator.translate(generic(button(1, true, 101, 10, 10)), *other, nullptr);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]->clickCount(), 1);
}

// Buttons 4 and 5 scroll vertically by plus and minus one line, and 6 and 7 horizontally. The
// point (20,30) becomes (20,70), and the matching release gives no event at all.
TEST_F(XInputTranslation, WheelButtonsScrollOneLineOnPress) {
    struct Case {
        std::uint8_t button;
        double dx, dy;
    } cases[] = {{4, 0, 1}, {5, 0, -1}, {6, 1, 0}, {7, -1, 0}};
    for (const auto& c : cases) {
        auto e = one(button(c.button, true, 1, 20, 30));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->type(), EventType::ScrollWheel);
        EXPECT_EQ(e->deltaX(), c.dx) << "button " << int(c.button);
        EXPECT_EQ(e->deltaY(), c.dy) << "button " << int(c.button);
        EXPECT_FALSE(e->hasPreciseScrollingDeltas());
        EXPECT_EQ(e->locationInWindow(), (Point{20, 70}));
        EXPECT_TRUE(translate(generic(button(c.button, false, 2, 20, 30))).empty()) << "a wheel step has no release";
    }
}

TEST_F(XInputTranslation, MotionWithAButtonHeldIsADrag) {
    struct Case {
        std::uint16_t state;
        EventType type;
    } cases[] = {{0, EventType::MouseMoved},
                 {XCB_BUTTON_MASK_1, EventType::LeftMouseDragged},
                 {XCB_BUTTON_MASK_3, EventType::RightMouseDragged},
                 {XCB_BUTTON_MASK_2, EventType::OtherMouseDragged},
                 {XCB_MOD_MASK_SHIFT, EventType::MouseMoved}};
    for (const auto& c : cases) {
        // Only the button bits of the state choose a drag: left, right and button 2 give their own
        // drag types, while Shift alone is still a move.
        auto e = one(motion(10, 10, c.state));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->type(), c.type) << "state " << c.state;
    }
    // This motion fixes the starting point of the delta. From (10,10) to (13,6) is 3 across and 6
    // minus 10, so -4, in X's downward y.
    one(motion(10, 10));
    auto drag = one(motion(13, 6, XCB_BUTTON_MASK_1));
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->deltaX(), 3);
    EXPECT_EQ(drag->deltaY(), -4) << "y grows downward in a drag's movement";
}

TEST_F(XInputTranslation, CrossingMovesThePointerInOrOutOfTheWindow) {
    // Entering is a move to (10,90), as X's y of 10 in a window 100 high is 90 up.
    auto enter = one(crossing(true, 10, 10));
    ASSERT_TRUE(enter);
    EXPECT_EQ(enter->type(), EventType::MouseMoved);
    EXPECT_EQ(enter->locationInWindow(), (Point{10, 90}));
    // A leave reported at the window's edge is still a place outside it.
    auto leave = one(crossing(false, 0, 0));
    ASSERT_TRUE(leave);
    EXPECT_FALSE(window->contentView()->frame().contains(leave->locationInWindow()));
    auto farLeave = one(crossing(false, 300, 50));
    ASSERT_TRUE(farLeave);
    // Far outside, (300,50) maps to (300,50), since 100 minus 50 is 50.
    EXPECT_EQ(farLeave->locationInWindow(), (Point{300, 50}));
    EXPECT_TRUE(translate(generic(crossing(false, 10, 10, XCB_NOTIFY_MODE_GRAB))).empty())
        << "a grab starting does not move the pointer out";
    // An enter whose detail is inferior comes from a window inside this one and gives no event
    // either.
    EXPECT_TRUE(translate(generic(crossing(true, 10, 10, XCB_NOTIFY_MODE_NORMAL, XCB_NOTIFY_DETAIL_INFERIOR))).empty());
}

// A key press gives nothing when the translator has no server keyboard to read it with; a null
// event gives nothing as well.
TEST_F(XInputTranslation, KeysNeedTheServersKeyboard) {
    xcb_key_press_event_t key{};
    key.response_type = XCB_KEY_PRESS;
    key.detail = 38;
    EXPECT_TRUE(translate(generic(key)).empty());
    EXPECT_TRUE(translator.translate(nullptr, *window, nullptr).empty());
}

TEST_F(XInputTranslation, TrackingAreasSeeEnterMoveAndExit) {
    struct Owner : View {
        std::vector<std::string> seen;
        void mouseEntered(const EventPtr&) override { seen.push_back("entered"); }
        void mouseExited(const EventPtr&) override { seen.push_back("exited"); }
        void mouseMoved(const EventPtr&) override { seen.push_back("moved"); }
    };
    // The area covers the whole owner, and ActiveAlways makes it track whether or not the window
    // is key.
    auto owner = View::make<Owner>(Rect{0, 0, 100, 100});
    window->contentView()->addSubview(owner);
    owner->addTrackingArea(TrackingArea::make({0, 0, 100, 100},
                                              TrackingAreaOptions::MouseEnteredAndExited |
                                                  TrackingAreaOptions::MouseMoved | TrackingAreaOptions::ActiveAlways,
                                              owner));
    // The enter gives both entered and moved, because a crossing is translated to a mouse move;
    // the leave at x = -5 lies outside the area and gives exited.
    deliverXInputEvent(generic(crossing(true, 10, 10)), *window);
    deliverXInputEvent(generic(motion(20, 10)), *window);
    deliverXInputEvent(generic(crossing(false, -5, 10)), *window);
    EXPECT_EQ(owner->seen, (std::vector<std::string>{"entered", "moved", "moved", "exited"}));
}

// The other window is ordered front without becoming key, so only the focus events decide which
// window is key.
TEST_F(XInputTranslation, FocusMakesTheWindowKeyAndTakesItAway) {
    auto other = Window::make(Rect{400, 100, 200, 100});
    other->orderFront();
    ASSERT_EQ(Window::keyWindow(), window);
    deliverXInputEvent(generic(focus(true)), *other);
    EXPECT_EQ(Window::keyWindow(), other);
    deliverXInputEvent(generic(focus(false, XCB_NOTIFY_MODE_GRAB)), *other);
    EXPECT_EQ(Window::keyWindow(), other) << "a hot key's grab leaves the window key";
    // A focus-out with inferior detail means the focus went to a window inside this one, so the
    // window stays key.
    deliverXInputEvent(generic(focus(false, XCB_NOTIFY_MODE_NORMAL, XCB_NOTIFY_DETAIL_INFERIOR)), *other);
    EXPECT_EQ(Window::keyWindow(), other);
    deliverXInputEvent(generic(focus(false)), *other);
    EXPECT_EQ(Window::keyWindow(), nullptr) << "the user went to another application";
}

// The button covers the whole content, so a click at (50,50) presses it. The monitor passes events
// through until swallow is set, then returns null for them.
TEST_F(XInputTranslation, LocalMonitorsSeeClicksBeforeTheWindowAndMaySwallowThem) {
    // The count lives in a shared pointer captured by value, so the action keeps it alive on its
    // own.
    auto clicked = std::make_shared<int>(0);
    auto target = std::make_shared<Object>();
    target->defineAction("press:", [clicked](const ObjectPtr&) { ++*clicked; });
    auto control = View::make<Button>(Rect{0, 0, 200, 100});
    control->setTarget(target);
    control->setAction("press:");
    window->contentView()->addSubview(control);
    std::vector<EventType> seen;
    bool swallow = false;
    auto monitor = EventMonitor::addLocalMonitor(EventMaskBits::LeftMouseDown | EventMaskBits::LeftMouseUp,
                                                 [&](const EventPtr& e) -> EventPtr {
                                                     seen.push_back(e->type());
                                                     return swallow ? nullptr : e;
                                                 });
    deliverXInputEvent(generic(button(1, true, 1, 50, 50)), *window);
    deliverXInputEvent(generic(button(1, false, 2, 50, 50)), *window);
    EXPECT_EQ(*clicked, 1);
    swallow = true;
    deliverXInputEvent(generic(button(1, true, 5000, 50, 50)), *window);
    deliverXInputEvent(generic(button(1, false, 5001, 50, 50)), *window);
    EXPECT_EQ(*clicked, 1);
    // The monitor saw all four events, the swallowed ones included, so it is called before the
    // button decides anything.
    EXPECT_EQ(seen, (std::vector<EventType>{EventType::LeftMouseDown, EventType::LeftMouseUp, EventType::LeftMouseDown,
                                            EventType::LeftMouseUp}));
    // The monitor captures this test's locals by reference and is removed before they go.
    EventMonitor::removeMonitor(monitor);
}

}  // namespace

// Local event monitors see events before the window and may swallow them.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

TEST_F(Toolkit, LocalMonitorMaySwallowAnEventBeforeTheWindow) {
    auto window = Window::make({0, 0, 200, 100}, WindowStyleMask::Borderless);
    auto button = Button::withTitle("Go");
    auto target = std::make_shared<Object>();
    int clicks = 0;
    target->defineAction("go", [&](const ObjectPtr&) { ++clicks; });
    button->setTarget(target);
    button->setAction("go");
    button->setFrame({0, 0, 100, 100});
    window->contentView()->addSubview(button);
    // The monitor returns null for every left-mouse-up, which swallows it. Left-mouse-down is not
    // in its mask, so it passes through to the window.
    auto token = EventMonitor::addLocalMonitor(EventMaskBits::LeftMouseUp, [](const EventPtr&) { return nullptr; });
    auto down = Event::mouseEvent(EventType::LeftMouseDown, {5, 5});
    down->setWindow(window);
    auto up = Event::mouseEvent(EventType::LeftMouseUp, {5, 5});
    up->setWindow(window);
    EXPECT_TRUE(Window::dispatchApplicationEvent(down));
    // Dispatch reports false for the swallowed up event, so the button never completes its click
    // and the action never runs.
    EXPECT_FALSE(Window::dispatchApplicationEvent(up));
    EXPECT_EQ(clicks, 0);
    // The monitor was added through a static call, so it is removed here to keep it out of later
    // tests.
    EventMonitor::removeMonitor(token);
}

// Controls send their action on a mouse-up inside an enabled control.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

TEST_F(Toolkit, ClickSendsActionOnMouseUpInsideAnEnabledControl) {
    auto window = Window::make({0, 0, 200, 100}, WindowStyleMask::Borderless);
    auto target = std::make_shared<Object>();
    int clicks = 0;
    target->defineAction("pressed:", [&](const ObjectPtr&) { ++clicks; });
    auto button = Button::withTitle("Go", target, "pressed:");
    button->setFrame({10, 10, 80, 24});
    window->contentView()->addSubview(button);
    // (20, 20) lies inside the button's frame (x 10 to 90, y 10 to 34); a mouse-down alone sends
    // nothing.
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, {20, 20}));
    EXPECT_EQ(clicks, 0);
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseUp, {20, 20}));
    EXPECT_EQ(clicks, 1);
    // Released outside: no action.
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, {20, 20}));
    // (150, 80) is outside the frame, so releasing there sends nothing although the press began
    // inside.
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseUp, {150, 80}));
    EXPECT_EQ(clicks, 1);
    // Disabled, the button ignores a press and release that are both inside it.
    button->setEnabled(false);
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, {20, 20}));
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseUp, {20, 20}));
    EXPECT_EQ(clicks, 1);
}

// Tracking areas tell their owner about entering and leaving, and follow their view's size.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

TEST_F(Toolkit, TrackingAreasTellTheirOwnerAboutEnteringAndLeaving) {
    struct Owner : Responder {
        int entered = 0, exited = 0;
        void mouseEntered(const EventPtr&) override { ++entered; }
        void mouseExited(const EventPtr&) override { ++exited; }
    };
    auto window = Window::make({0, 0, 200, 100}, WindowStyleMask::Borderless);
    auto view = View::make({50, 0, 50, 50});
    window->contentView()->addSubview(view);
    auto owner = std::make_shared<Owner>();
    // The area covers the view's bounds, which lie at x 50 to 100 in the window.
    view->addTrackingArea(TrackingArea::make(view->bounds(), 0x81, owner));
    // Only the move to (60, 10) enters the view and only the one to (120, 10) leaves it; the first
    // move is outside and the third stays inside, so each count ends at 1.
    for (Point p : {Point{10, 10}, Point{60, 10}, Point{70, 20}, Point{120, 10}})
        window->sendEvent(Event::mouseEvent(EventType::MouseMoved, p));
    EXPECT_EQ(owner->entered, 1);
    EXPECT_EQ(owner->exited, 1);
}

TEST_F(Drawing, TrackingAreasAreUpdatedWhenAViewInAWindowChangesSize) {
    struct Counting : View {
        int updates = 0;
        void updateTrackingAreas() override { ++updates; }
    };
    auto view = View::make<Counting>({0, 0, 10, 10});
    view->setFrameSize({20, 20});
    EXPECT_EQ(view->updates, 0);  // not in a window
    auto window = Window::make({0, 0, 200, 100});
    // Joining a window counts as the first update.
    window->contentView()->addSubview(view);
    EXPECT_EQ(view->updates, 1);
    // Moving the view without resizing it asks for no update, so the count stays at 1.
    view->setFrameOrigin({5, 5});
    EXPECT_EQ(view->updates, 1);
    view->setFrameSize({30, 30});
    EXPECT_EQ(view->updates, 2);
}

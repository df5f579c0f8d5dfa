// Views: converting points between flipped and unflipped views, hit testing, ownership of subviews, the layout pass.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

TEST_F(Toolkit, ConvertsPointsBetweenFlippedAndUnflippedViews) {
    auto window = Window::make({100, 100, 200, 100}, WindowStyleMask::Borderless);
    // The flipped view spans y 10 to 60 in the content view, and the child's y of 5 is measured
    // down from that top edge.
    auto flipped = View::make<FlippedView>({10, 10, 100, 50});
    auto child = View::make({5, 5, 20, 10});
    flipped->addSubview(child);
    window->contentView()->addSubview(flipped);
    // The flipped parent's y=5 is 5 points below its top (60 in window space): the child's bottom-left
    // corner is at 60 - 5 - 10 = 45.
    EXPECT_EQ(child->convertPointTo({0, 0}, nullptr), (Point{15, 45}));
    // Converting back undoes the flip exactly.
    EXPECT_EQ(child->convertPointFrom({15, 45}, nullptr), (Point{0, 0}));
    // A flipped view's origin is its top-left corner, which is at (10, 60) in the window.
    EXPECT_EQ(flipped->convertPointFrom({10, 60}, nullptr), (Point{0, 0}));
    EXPECT_EQ(child->window(), window);
}

TEST_F(Toolkit, HitTestingFindsTheDeepestVisibleView) {
    auto root = View::make({0, 0, 100, 100});
    auto a = View::make({10, 10, 50, 50});
    auto b = View::make({20, 20, 10, 10});
    a->addSubview(b);
    root->addSubview(a);
    // b's frame is relative to a, so b covers 30 to 40 in root space, and (35, 35) lands in it.
    EXPECT_EQ(root->hitTest({35, 35}), b);
    // (12, 12) is inside a but short of b, which starts at 30.
    EXPECT_EQ(root->hitTest({12, 12}), a);
    EXPECT_EQ(root->hitTest({200, 0}), nullptr);
    b->setHidden(true);
    // A hidden view is skipped, so the hit falls back to its parent.
    EXPECT_EQ(root->hitTest({35, 35}), a);
}

TEST_F(Toolkit, ViewsOwnSubviewsAndKnowTheirSuperviewWeakly) {
    auto parent = View::make({0, 0, 10, 10});
    std::weak_ptr<View> weakChild;
    {
        auto child = View::make();
        weakChild = child;
        parent->addSubview(child);
    }
    ASSERT_FALSE(weakChild.expired());
    EXPECT_EQ(weakChild.lock()->superview(), parent);
    std::weak_ptr<View> weakParent = parent;
    auto child = weakChild.lock();
    // The child stays alive through the local pointer, but its link to the superview does not keep
    // the parent alive, so that link reads null afterwards.
    parent.reset();
    EXPECT_TRUE(weakParent.expired());
    EXPECT_EQ(child->superview(), nullptr);
}

TEST_F(Toolkit, LayoutPassRunsControllerHooksAroundLayout) {
    struct Controller : ViewController {
        std::vector<std::string> calls;
        void loadView() override { setView(View::make({0, 0, 600, 300})); }
        void viewWillLayout() override { calls.push_back("will"); }
        void viewDidLayout() override { calls.push_back("did"); }
    };
    auto controller = ViewController::make<Controller>();
    auto window = Window::make({}, WindowStyleMask::Titled | WindowStyleMask::FullSizeContentView);
    window->setContentViewController(controller);
    // The window was made with an empty frame and takes the controller view's 600 x 300; with
    // full-size content, the title bar adds nothing to the frame.
    EXPECT_EQ(window->frame().size, (Size{600, 300}));
    window->layoutIfNeeded();
    EXPECT_EQ(controller->calls, (std::vector<std::string>{"will", "did"}));
    // A second pass with nothing marked for layout runs neither hook.
    window->layoutIfNeeded();
    EXPECT_EQ(controller->calls.size(), 2u);
    controller->view()->setNeedsLayout(true);
    RunLoop::main().runPending();  // the pass is scheduled on the run loop
    // The scheduled pass calls each hook once, which takes the list from 2 entries to 4.
    EXPECT_EQ(controller->calls.size(), 4u);
}

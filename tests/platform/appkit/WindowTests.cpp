// Windows: frame and content by style, key and main window rules, closing, sheets.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

TEST_F(Toolkit, WindowFrameAndContentFollowTheStyle) {
    auto titled = Window::make({0, 0, 400, 200}, WindowStyleMask::Titled);
    // The title bar adds 28 to the frame height (200 becomes 228), while the content keeps the
    // requested size.
    EXPECT_EQ(titled->frame().size, (Size{400, 228}));
    EXPECT_EQ(titled->contentView()->frame().size, (Size{400, 200}));
    auto full = Window::make({0, 0, 400, 200}, WindowStyleMask::Titled | WindowStyleMask::FullSizeContentView);
    EXPECT_EQ(full->frame().size, (Size{400, 200}));
    // With full-size content the frame stays 400 x 200, and the layout rect leaves out the
    // 28-point title bar: 200 - 28 = 172.
    EXPECT_EQ(full->contentLayoutRect().size, (Size{400, 172}));
    full->center();
    // Default screen: visible frame 1440 x 875.
    EXPECT_EQ(full->frame().origin, (Point{520, std::floor(675.0 * 2 / 3)}));
    auto negative = Window::make({0, 0, -10, -5}, WindowStyleMask::Borderless);
    // Negative sizes are clamped to zero.
    EXPECT_EQ(negative->frame().size, (Size{0, 0}));
}

TEST_F(Toolkit, KeyAndMainWindowRules) {
    struct NeverKey : Window {
        bool canBecomeKeyWindow() const override { return false; }
    };
    auto a = Window::make({0, 0, 100, 100});
    auto hud = Window::make<NeverKey>({0, 0, 10, 10});
    auto borderless = Window::make({0, 0, 10, 10}, WindowStyleMask::Borderless);
    a->makeKeyAndOrderFront();
    hud->makeKeyAndOrderFront();
    borderless->makeKeyAndOrderFront();
    // Neither the window that refuses key nor the borderless one takes key from `a`, yet both are
    // ordered in, with the borderless one frontmost.
    EXPECT_EQ(Window::keyWindow(), a);
    EXPECT_TRUE(hud->isVisible());
    EXPECT_FALSE(hud->isKeyWindow());
    EXPECT_EQ(Window::orderedWindows().front(), borderless);
}

TEST_F(Toolkit, CloseNotifiesAndDetachesChildWindows) {
    auto parent = Window::make({0, 0, 300, 300});
    auto child = Window::make({0, 0, 50, 50}, WindowStyleMask::Borderless);
    parent->makeKeyAndOrderFront();
    parent->addChildWindow(child, WindowOrderingMode::Above);
    EXPECT_TRUE(child->isVisible());
    parent->setFrameOrigin({10, 20});
    // The child, which started at the origin, moves along with its parent to (10, 20).
    EXPECT_EQ(child->frame().origin, (Point{10, 20}));
    int willClose = 0;
    // Only notifications whose object is the child are counted, so the count reflects the child's
    // close alone.
    auto token = NotificationCenter::defaultCenter().addObserver(WindowNotification::WillClose, child, nullptr,
                                                                 [&](const Notification&) { ++willClose; });
    child->close();
    // The observer is removed while `willClose` is still in scope, because the callback captures
    // it by reference.
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(willClose, 1);
    // Closing the child also removes it from its parent's child list.
    EXPECT_TRUE(parent->childWindows().empty());
    EXPECT_FALSE(child->isVisible());
}

TEST_F(Toolkit, SheetsWaitForTheirAnswerWithoutBlocking) {
    auto window = Window::make({0, 0, 300, 200});
    auto panel = OpenPanel::make();
    panel->allowsMultipleSelection = false;
    std::optional<long> response;
    panel->beginSheetModal(window, [&](long r) { response = r; });
    // Running pending work does not answer the sheet: it stays queued as a waiting dialog, and the
    // handler has not run.
    RunLoop::main().runPending();
    EXPECT_FALSE(response);
    EXPECT_EQ(UserResponses::shared().waitingDialogs(), 1u);
    // The answer offers two files, but with multiple selection off only the first one is kept.
    UserResponses::shared().answer(UserResponse::ok({URL::fileURLWithPath("/a"), URL::fileURLWithPath("/b")}));
    RunLoop::main().runPending();
    EXPECT_EQ(response, 1);
    ASSERT_EQ(panel->urls().size(), 1u);
    EXPECT_EQ(panel->urls()[0].path(), "/a");
}

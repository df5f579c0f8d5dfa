// The update window: how it is built, sized from the measured release notes, laid out, and what its
// buttons do.

#include <gtest/gtest.h>

#include <limits>

#include "XQKit/XQUpdateManager.h"
#include "XQKit/XQUpdateWindowController.h"
#include "platform/appkit/Text.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/UserDefaults.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace platform;
using namespace XQKit;

namespace {

// Each test gets its own temporary home and interface scope; members are built in declaration
// order, so the home exists before the interface scope and outlives it.
class UpdateWindowTest : public ::testing::Test {
protected:
    // Clears the operating system version override, which the configure test sets for each case;
    // without this, later tests would see the last case's version.
    void TearDown() override { ProcessInfo::processInfo().setOperatingSystemVersion(std::nullopt); }
    // The expected notes height: the text laid out in the 13-point system font at a width of 460
    // with no height limit, the same width the notes view is expected to have.
    static double measured(const std::string& text) {
        return boundingRect(text, Font::systemFont(13), {460, std::numeric_limits<double>::infinity()}).height();
    }
    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
};

}  // namespace

// A freshly made controller, before configure, has a 500 by 300 window centred on a midX of 720.
TEST_F(UpdateWindowTest, IsATransparentTitledWindowAroundItsContentController) {
    auto controller = XQUpdateWindowController::make();
    auto window = controller->window();
    EXPECT_EQ(window->frame().size, (Size{500, 300}));
    EXPECT_EQ(window->styleMask(), 32775u);
    EXPECT_EQ(window->backingType(), BackingStoreType::Buffered);
    EXPECT_TRUE(window->titlebarAppearsTransparent);
    EXPECT_TRUE(window->standardWindowButton(WindowButtonKind::Zoom)->isHidden());
    EXPECT_FALSE(window->isOpaque);
    EXPECT_TRUE(window->isMovableByWindowBackground);
    EXPECT_EQ(window->contentViewController(), controller->vc());
    EXPECT_EQ(window->windowController(), controller);
    EXPECT_EQ(window->frame().midX(), 720);

    auto vc = controller->vc();
    // The effect view comes first among the subviews, so it sits behind the scroll view and the
    // buttons.
    const std::vector<ViewPtr> order{vc->effectView(), vc->scrollView(), vc->skipBtn(), vc->cancelBtn(),
                                     vc->updateBtn()};
    EXPECT_EQ(vc->view()->subviews(), order);
    EXPECT_EQ(vc->effectView()->blendingMode, VisualEffectBlendingMode::BehindWindow);
    EXPECT_FALSE(vc->scrollView()->hasVerticalScroller);
    EXPECT_FALSE(vc->scrollView()->hasHorizontalScroller);
    EXPECT_FALSE(vc->scrollView()->drawsBackground);
    EXPECT_EQ(vc->scrollView()->documentView(), vc->infoView());
    EXPECT_EQ(vc->infoView()->font->pointSize(), 13);
    EXPECT_FALSE(vc->infoView()->isEditable);
    EXPECT_FALSE(vc->infoView()->drawsBackground);
    struct Expect {
        ButtonPtr button;
        std::string title, action;
    };
    // Each button reports its title and the name of its action, and targets the content
    // controller.
    for (const auto& [button, title, action] : std::vector<Expect>{{vc->skipBtn(), "Skip This Version", "skip"},
                                                                   {vc->cancelBtn(), "Cancel", "cancel"},
                                                                   {vc->updateBtn(), "Update", "update"}}) {
        EXPECT_EQ(button->title(), title);
        EXPECT_EQ(button->action(), action);
        EXPECT_EQ(button->target(), vc);
    }
    EXPECT_EQ(vc->updateBtn()->bezelColor, Color::controlAccent());
    // The skip button starts shown; only configure hides it.
    EXPECT_TRUE(vc->showSkipButton());
}

// The window height is the measured notes height plus chrome, capped at 600; chrome is 100 below
// major version 26 and 85 from 26 on, as the cases show.
TEST_F(UpdateWindowTest, ConfigureTitlesAndSizesTheWindowFromTheNotes) {
    std::string tall;
    for (int i = 0; i < 80; ++i) tall += "Line " + std::to_string(i) + " of the release notes.\n";
    const std::string wide = std::string(400, 'w') + " " + std::string(50, 'x');
    struct Case {
        std::string notes;
        OperatingSystemVersion os;
        double chrome;
    };
    const std::vector<Case> cases = {
        {"Fixes.", {15, 5, 0}, 100}, {"Fixes.", {26, 0, 0}, 85}, {"", {14, 0, 0}, 100},  {"", {26, 1, 0}, 85},
        {wide, {15, 0, 0}, 100},     {tall, {15, 0, 0}, 100},    {tall, {26, 0, 0}, 85},
    };
    for (const auto& c : cases) {
        // The trace shows the first 20 characters of the notes and the major version, enough to
        // tell the cases apart.
        SCOPED_TRACE(c.notes.substr(0, 20) + " on " + std::to_string(c.os.majorVersion));
        ProcessInfo::processInfo().setOperatingSystemVersion(c.os);
        auto controller = XQUpdateWindowController::make();
        controller->configure("2.1", c.notes, false);
        auto window = controller->window();
        auto vc = controller->vc();
        const double h = measured(c.notes);
        // Even empty notes must measure taller than zero, so the window never collapses to its
        // chrome alone.
        EXPECT_GT(h, 0);
        EXPECT_EQ(window->title, "New Version Available: 2.1");
        EXPECT_EQ(vc->infoView()->frame(), (Rect{0, 0, 460, h}));
        EXPECT_EQ(window->frame().width(), 500);
        // For example, notes measuring 17 high on version 15 give a window 117 high; the tall
        // notes exceed 515 and stop at 600.
        EXPECT_EQ(window->frame().height(), std::min(h + c.chrome, 600.0));
        EXPECT_EQ(window->frame().midX(), 720) << "centred again";
        EXPECT_EQ(vc->newVersion, "2.1");
        // configure was passed false for the skip flag, so the skip button is hidden.
        EXPECT_TRUE(vc->skipBtn()->isHidden());
        // The scroll view frame is only valid after layout, so layout runs before the tall case
        // checks it.
        window->layoutIfNeeded();
        if (c.notes == tall) {
            EXPECT_EQ(window->frame().height(), 600);
            EXPECT_GT(h, vc->scrollView()->frame().height()) << "the notes scroll, with no scroll bars";
            EXPECT_FALSE(vc->scrollView()->showsVerticalScroller());
        }
        window->close();
    }
}

// Runs once with the skip button shown and once with it hidden; the frames must be the same either
// way.
TEST_F(UpdateWindowTest, LayoutPutsTheButtonsAlongTheBottomAndTheNotesAbove) {
    for (bool skip : {true, false}) {
        auto controller = XQUpdateWindowController::make();
        controller->configure("3.0", "Notes.\nMore notes.", skip);
        auto window = controller->window();
        window->orderFrontRegardless();
        window->layoutIfNeeded();
        auto vc = controller->vc();
        const Rect bounds = vc->view()->bounds();
        const double W = bounds.width(), H = bounds.height();
        EXPECT_EQ(vc->effectView()->frame(), bounds);
        const Rect update = vc->updateBtn()->frame(), cancel = vc->cancelBtn()->frame(),
                   skipFrame = vc->skipBtn()->frame();
        // Every button is sized to its fitting size, including the hidden skip button.
        for (const auto& button : {vc->updateBtn(), vc->cancelBtn(), vc->skipBtn()})
            EXPECT_EQ(button->frame().size, button->fittingSize()) << button->title();
        EXPECT_EQ(update.origin, (Point{W - 20 - update.width(), 10}));
        EXPECT_EQ(cancel.origin, (Point{update.minX() - 5 - cancel.width(), 10}));
        EXPECT_EQ(skipFrame.origin, (Point{20, 10}));
        // The notes start 10 above the buttons' top edge; the scroll view keeps 20 at each side
        // and 40 at the top, so a 500-wide view gives it 460, the notes' width.
        const double y = 10 + update.height() + 10;
        EXPECT_EQ(vc->scrollView()->frame(), (Rect{20, y, W - 40, H - y - 40}));
        EXPECT_EQ(vc->skipBtn()->isHidden(), !skip);
        EXPECT_EQ(vc->showSkipButton(), skip);
        window->close();
    }
}

// The cases share one defaults store and run in order: the cancel case expects the 4.0 written by
// the skip case before it.
TEST_F(UpdateWindowTest, ButtonsCloseTheWindowAndOnlySkippingIsRemembered) {
    auto defaults = UserDefaults::standard();
    struct Case {
        std::string button;
        std::optional<std::string> version;
        std::optional<std::string> stored;
    };
    const std::vector<Case> cases = {
        {"skip", "4.0", "4.0"},
        {"cancel", "5.0", "4.0"},
        {"skip", std::nullopt, std::nullopt},  // an absent version removes the key
    };
    for (const auto& c : cases) {
        auto controller = XQUpdateWindowController::make();
        controller->configure("x", "notes", true);
        // Replaces the version that configure set from "x", so each case controls what skipping
        // stores.
        controller->vc()->newVersion = c.version;
        std::weak_ptr<XQUpdateWindowController> weak = controller;
        auto window = controller->window();
        window->makeKeyAndOrderFront();
        // Drops the only strong reference held here, so the weak pointer shows who else keeps the
        // controller alive.
        controller.reset();
        ASSERT_FALSE(weak.expired()) << "an open window keeps its controller";
        auto vc = weak.lock()->vc();
        (c.button == "skip" ? vc->skipBtn() : vc->cancelBtn())->performClick();
        EXPECT_TRUE(window->isClosed());
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(weak.expired()) << "a closed window lets its controller go";
        // Cancel leaves the stored value alone; skipping with no version removes the key.
        EXPECT_EQ(defaults->string(kXQUpdateSkipVersionKey), c.stored) << c.button;
        // Written through to the file.
        auto file = xqtest::readFile(defaults->path());
        // The file is checked only when a value should be stored; the removal case is checked
        // through defaults alone.
        if (c.stored) {
            ASSERT_TRUE(file);
            EXPECT_NE(file->find(*c.stored), std::string::npos);
        }
    }
}

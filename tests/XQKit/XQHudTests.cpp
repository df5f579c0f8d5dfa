// The HUD: its windows, layout to the point, styles and icons, timed hiding on the manual clock,
// stacking, dragging and the progress ring.

#include <gtest/gtest.h>

#include <cmath>

#include "XQKit/XQHud.h"
#include "platform/appkit/EventMonitor.h"
#include "platform/appkit/ProgressIndicator.h"
#include "platform/appkit/Renderer.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace platform;
using namespace XQKit;

namespace {

// XQHud's configuration is shared and static, so it is reset before and after each test, as is the
// application appearance. Timers advance only through `clock.advance`.
class HudTest : public ::testing::Test {
protected:
    void SetUp() override { XQHud::config() = XQHudConfig{}; }
    void TearDown() override {
        XQHud::config() = XQHudConfig{};
        Appearance::setApplication(nullptr);
    }

    // A visible titled window at a known place.
    static WindowPtr target(Rect frame = {100, 100, 400, 300}) {
        auto window = Window::make(frame);
        window->setFrame(frame);
        // Becomes the key window, which is where a HUD goes when no target is given.
        window->makeKeyAndOrderFront();
        return window;
    }

    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
    xqtest::ManualClockScope clock;
};

TEST_F(HudTest, WithoutAnyWindowTheHudIsNeverShownAndNeverCompletes) {
    ASSERT_EQ(Window::keyWindow(), nullptr);
    int completed = 0;
    // With no target and no key window, a HUD object is still returned. It never appears, so even
    // a zero delay never completes it.
    auto hud = XQHud::showText("Saved", nullptr, 0.0, [&] { ++completed; });
    ASSERT_NE(hud, nullptr);
    clock.advance(5);
    EXPECT_FALSE(hud->isVisible());
    EXPECT_EQ(hud->parentWindow(), nullptr);
    EXPECT_EQ(completed, 0);
}

TEST_F(HudTest, BackdropCoversTheTargetAndTheHudSitsCentredAboveIt) {
    auto window = target();
    auto hud = XQHud::showText("Saved", window);
    auto backdrop = hud->parentWindow();
    ASSERT_NE(backdrop, nullptr);
    // The backdrop is a child of the target and the HUD is a child of the backdrop, so
    // `hud->parentWindow()->parentWindow()` leads back to the target.
    EXPECT_EQ(backdrop->parentWindow(), window);
    EXPECT_EQ(backdrop->frame(), window->frame());
    EXPECT_EQ(backdrop->styleMask(), 0u);
    EXPECT_EQ(backdrop->level, 101);
    EXPECT_FALSE(backdrop->isMovable);
    EXPECT_FALSE(backdrop->isReleasedWhenClosed);
    // An alpha of 0.001: nearly invisible, but not fully transparent.
    EXPECT_DOUBLE_EQ(backdrop->backgroundColor->alphaComponent(), 0.001);
    EXPECT_TRUE(backdrop->isVisible());

    EXPECT_EQ(hud->styleMask(), 0x8001u);
    EXPECT_EQ(hud->level, 101);
    EXPECT_FALSE(hud->canBecomeKeyWindow());
    EXPECT_FALSE(hud->canBecomeMainWindow());
    EXPECT_TRUE(hud->isVisible());
    Rect f = hud->frame();
    EXPECT_DOUBLE_EQ(f.midX(), window->frame().midX());
    EXPECT_DOUBLE_EQ(f.midY(), window->frame().midY());
    EXPECT_EQ(hud->hudView()->frame(), (Rect{0, 0, f.width(), f.height()}));
    // A flipped view measures y from the top, which is why the label sits at (20, 20) from the
    // top-left.
    EXPECT_TRUE(hud->hudView()->isFlipped());
    EXPECT_DOUBLE_EQ(hud->hudView()->layer()->cornerRadius, 10);
    auto effect = hud->hudView()->visualEffectView();
    EXPECT_EQ(effect->state, VisualEffectState::Active);
    EXPECT_EQ(effect->blendingMode, VisualEffectBlendingMode::WithinWindow);
    EXPECT_EQ(effect->frame(), hud->hudView()->bounds());
}

TEST_F(HudTest, LayoutFollowsTheLabelAndTheContentView) {
    auto window = target();
    // A one-word message: the panel is at least as wide as it is high, the label 20 points in.
    auto word = XQHud::showText("OK", window);
    Size label = word->textLabel()->frame().size;
    // Height is the label plus 20 points above and 20 below. Width is raised to at least the
    // height, so a short word gives a square panel.
    EXPECT_EQ(word->frame().height(), label.height + 40);
    EXPECT_EQ(word->frame().width(), std::max(label.width + 40, label.height + 40));
    EXPECT_GE(word->frame().width(), word->frame().height());
    EXPECT_EQ(word->textLabel()->frame().origin, (Point{20, 20}));

    // Content above the text: 20 points above the content, 20 between, 20 below the label.
    auto icon = XQHud::showError("Something went wrong while saving the document", window);
    Size l = icon->textLabel()->frame().size;
    ASSERT_GT(l.height, 0);
    EXPECT_LE(l.width, 260);
    // Worked: 20 above the icon, 40 of icon, 20 between, 20 below the label gives l.height+100.
    // The icon sits at y 20 and the label at y 80.
    double height = l.height + 20 + 40 + 40;
    double width = std::max(std::max(l.width, 40.0) + 40, height);
    EXPECT_EQ(icon->frame().size, (Size{width, height}));
    EXPECT_EQ(icon->customView()->frame(), (Rect{(width - 40) / 2, 20, 40, 40}));
    EXPECT_EQ(icon->textLabel()->frame().origin, (Point{(width - l.width) / 2, 80}));

    // A long text wraps within 260 points.
    auto longText = XQHud::showText(std::string(400, 'x') + " " + std::string(50, 'y') + " end of the line", window);
    EXPECT_LE(longText->textLabel()->frame().width(), 260);
    EXPECT_GT(longText->textLabel()->frame().height(), l.height);

    // Content without text: no room for a label.
    auto spinner = XQHud::showLoading("", window);
    EXPECT_EQ(spinner->textLabel()->frame().size, (Size{0, 0}));
    // With no text the label is 0×0, and the panel is 40 of content plus 40 of margin, so 80×80.
    EXPECT_EQ(spinner->frame().size, (Size{80, 80}));
}

TEST_F(HudTest, HidingAfterADelayRunsOnTheMainQueue) {
    struct Case {
        std::optional<double> hideAfter;
        double advance;
        bool hidden;
    };
    // Timers fire no sooner than a tenth of a millisecond, so "at once" is the next turn after that.
    for (const Case& c : std::vector<Case>{{0.0, 0.001, true},
                                           {1.0, 0.99, false},
                                           {1.0, 1.0, true},
                                           {-1.0, 100, false},
                                           {std::nullopt, 100, false}}) {
        auto window = target();
        auto completed = std::make_shared<int>(0);
        auto hud = XQHud::showText("Saved", window, c.hideAfter, [completed] { ++*completed; });
        EXPECT_TRUE(hud->isVisible());
        clock.advance(c.advance);
        // The hide is posted to the main queue, so the clock alone is not enough. This turn runs
        // it.
        RunLoop::main().runPending();  // the next main-queue turn
        SCOPED_TRACE(c.hideAfter ? std::to_string(*c.hideAfter) : "absent");
        EXPECT_EQ(!hud->isVisible(), c.hidden);
        EXPECT_EQ(*completed, c.hidden ? 1 : 0);
        if (c.hidden) {
            EXPECT_TRUE(window->childWindows().empty()) << "the backdrop goes with the HUD";
        }
        // Hides what is left before the window closes, so nothing carries over into the next case.
        XQHud::hideHUDForWindow(window);
        window->close();
    }
}

TEST_F(HudTest, HideReplacesTheCallbackAndHidesNowOrLater) {
    auto window = target();
    int first = 0, second = 0;
    auto hud = XQHud::showText("Working", window, std::nullopt, [&] { ++first; });
    // `hide` replaces the completion given at show time. Only `second` ever runs.
    hud->hide(2.0, [&] { ++second; });
    clock.advance(1.9);
    EXPECT_TRUE(hud->isVisible());
    clock.advance(0.1);
    EXPECT_FALSE(hud->isVisible());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    auto now = XQHud::showText("Working", window);
    // A negative delay hides at once and takes the backdrop with it.
    now->hide(-3, nullptr);
    EXPECT_FALSE(now->isVisible());
    EXPECT_TRUE(window->childWindows().empty());
}

TEST_F(HudTest, HideForWindowHidesEveryStackedHud) {
    auto window = target();
    int completed = 0;
    auto a = XQHud::showText("One", window, std::nullopt, [&] { ++completed; });
    auto b = XQHud::showSuccess("Two", window, std::nullopt, [&] { ++completed; });
    // One backdrop per HUD, so two stacked HUDs add two child windows.
    EXPECT_EQ(window->childWindows().size(), 2u);
    XQHud::hideHUDForWindow(window);
    EXPECT_EQ(completed, 2);
    EXPECT_FALSE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
    EXPECT_TRUE(window->childWindows().empty());
    // The key window is the default target.
    auto c = XQHud::showText("Three", nullptr);
    EXPECT_EQ(c->parentWindow()->parentWindow(), window);
    // A null window means the key window, as it does for showing.
    XQHud::hideHUDForWindow(nullptr);
    EXPECT_FALSE(c->isVisible());
}

TEST_F(HudTest, AutomaticStyleContrastsWithTheApplication) {
    struct Case {
        AppearancePtr application;
        XQHudStyle style;
        XQHudStyle resolved;
        const char* errorIcon;
        RGBA text;
    };
    const RGBA white{1, 1, 1, 1}, black{0, 0, 0, 1};
    // Automatic resolves to the style opposite the application's appearance. The icon name, text
    // colour and vibrancy all follow the resolved style.
    for (const Case& c : std::vector<Case>{
             {Appearance::darkAqua(), XQHudStyle::automatic, XQHudStyle::light, "error_black@2x.png", black},
             {Appearance::aqua(), XQHudStyle::automatic, XQHudStyle::dark, "error_white@2x.png", white},
             {Appearance::aqua(), XQHudStyle::light, XQHudStyle::light, "error_black@2x.png", black},
             {Appearance::darkAqua(), XQHudStyle::dark, XQHudStyle::dark, "error_white@2x.png", white}}) {
        Appearance::setApplication(c.application);
        XQHud::config().style = c.style;
        auto window = target();
        auto hud = XQHud::showError("Failed", window);
        SCOPED_TRACE(c.errorIcon);
        EXPECT_EQ(hud->style(), c.resolved);
        EXPECT_EQ(hud->hudView()->style, c.resolved);
        EXPECT_EQ(hudImageName(kXQHudErrorTag, c.style), c.errorIcon);
        EXPECT_EQ(hud->textLabel()->textColor->components(), c.text);
        EXPECT_EQ(hud->hudView()->visualEffectView()->appearance()->name(),
                  c.resolved == XQHudStyle::dark ? AppearanceName::VibrantDark : AppearanceName::VibrantLight);
        auto icon = std::dynamic_pointer_cast<ImageView>(hud->customView());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->tag(), kXQHudErrorTag);
        EXPECT_EQ(icon->frame().size, (Size{40, 40}));
        EXPECT_FALSE(icon->image()->isEmpty()) << "found in the library's resource bundle";
        window->close();
    }
    // 2 maps to light. 3 is outside the enum's values and gives `nullopt`.
    EXPECT_EQ(XQHudStyleFromRaw(2), XQHudStyle::light);
    EXPECT_EQ(XQHudStyleFromRaw(3), std::nullopt);
}

TEST_F(HudTest, IconsComeFromTheResourceBundleAndOnlyForIconTags) {
    EXPECT_EQ(hudImageName(kXQHudSuccessTag, XQHudStyle::dark), "success_white@2x.png");
    EXPECT_EQ(hudImageName(kXQHudSuccessTag, XQHudStyle::light), "success_black@2x.png");
    // Tags without an icon, such as 7, get an empty name.
    EXPECT_EQ(hudImageName(7, XQHudStyle::dark), "");
    auto image = hudImage("success_white@2x.png");
    EXPECT_EQ(image->size(), (Size{40, 40}));
    EXPECT_TRUE(hudImage("no_such_icon@2x.png")->isEmpty());
    auto plain = View::make<ImageView>(Rect{0, 0, 40, 40});
    plain->setTag(5);
    setHudImage(plain, XQHudStyle::dark);
    // `setHudImage` leaves a view whose tag is not an icon tag without an image.
    EXPECT_EQ(plain->image(), nullptr);
}

TEST_F(HudTest, SpinnerIsTintedByTheConfiguredStyle) {
    struct Case {
        XQHudStyle style;
        double component;
    };
    for (const Case& c : std::vector<Case>{{XQHudStyle::dark, 1.0}, {XQHudStyle::light, 0.0}}) {
        XQHud::config().style = c.style;
        auto hud = XQHud::showLoading("Loading", target());
        auto spinner = std::dynamic_pointer_cast<ProgressIndicator>(hud->customView());
        ASSERT_NE(spinner, nullptr);
        EXPECT_EQ(spinner->style, ProgressIndicatorStyle::Spinning);
        EXPECT_TRUE(spinner->isAnimating());
        ASSERT_EQ(spinner->contentFilters.size(), 1u);
        const auto& filter = spinner->contentFilters[0];
        EXPECT_EQ(filter->name(), "CIColorClamp");
        // A colour clamp with equal minimum and maximum RGB forces every pixel to white (1, dark
        // HUD) or black (0, light HUD), while alpha keeps its full range.
        const Value min = Value(Array{Value(c.component), Value(c.component), Value(c.component), Value(0.0)});
        const Value max = Value(Array{Value(c.component), Value(c.component), Value(c.component), Value(1.0)});
        EXPECT_EQ(filter->value("inputMinComponents"), min);
        EXPECT_EQ(filter->value("inputMaxComponents"), max);
        clock.advance(60);
        EXPECT_TRUE(hud->isVisible()) << "a spinner never hides by itself";
    }
}

TEST_F(HudTest, ProgressIsClampedAndShownAsWholePercent) {
    struct Case {
        float progress;
        float stored;
        const char* text;
    };
    for (const Case& c :
         std::vector<Case>{{1.7f, 1.0f, "100%"}, {0.456f, 0.456f, "45%"}, {-1.0f, 0.0f, "0%"}, {NAN, 0.0f, "0%"}}) {
        auto hud = XQHud::showProgress(c.progress, std::nullopt, target());
        auto ring = std::dynamic_pointer_cast<XQHudProgressView>(hud->customView());
        ASSERT_NE(ring, nullptr);
        EXPECT_FLOAT_EQ(ring->progress(), c.stored);
        EXPECT_EQ(ring->progressText(), c.text);
        EXPECT_EQ(hud->textLabel()->stringValue(), c.text);
    }
    // A given text wins; a later progress updates the same ring.
    auto hud = XQHud::showProgress(0.2f, "Copying", target());
    auto ring = hud->customView();
    // No text is given here, so the percentage replaces "Copying". The existing ring is reused.
    hud->showProgress(0.5f);
    EXPECT_EQ(hud->customView(), ring);
    EXPECT_EQ(hud->textLabel()->stringValue(), "50%");
    // Another content view is replaced by a ring.
    auto text = XQHud::showSuccess("Done", target());
    text->showProgress(0.3f, "Again");
    EXPECT_NE(std::dynamic_pointer_cast<XQHudProgressView>(text->customView()), nullptr);
    EXPECT_EQ(text->textLabel()->stringValue(), "Again");
}

TEST_F(HudTest, ProgressRingFillsClockwiseFromTheTop) {
    // A quarter: the top-right quadrant is filled on screen, the others are not.
    auto ring = View::make<XQHudProgressView>(Rect{0, 0, 40, 40});
    ring->style = XQHudStyle::dark;
    ring->setProgress(0.25f);
    // Rendered at scale 1, so pixel coordinates are points in the 40×40 view.
    auto image = Renderer::imageOfView(ring, 1);
    auto alpha = [&](int x, int y) { return image->pixel(x, y)->alpha; };
    EXPECT_GT(alpha(26, 14), 0.9) << "top right";
    EXPECT_LT(alpha(14, 14), 0.1) << "top left";
    EXPECT_LT(alpha(26, 26), 0.1) << "bottom right";
    EXPECT_GT(alpha(20, 1), 0.3) << "the outer ring";
    EXPECT_EQ(image->pixel(26, 14)->red, 1.0) << "white for a dark HUD";
}

TEST_F(HudTest, InstanceOperationsReplaceTheContent) {
    XQHud::config().style = XQHudStyle::light;
    auto window = target();
    auto hud = XQHud::showLoading("Loading", window);
    auto spinner = hud->customView();
    // Loading again keeps the same spinner and changes only the text.
    hud->showLoading("Still loading");
    EXPECT_EQ(hud->customView(), spinner);
    EXPECT_EQ(hud->textLabel()->stringValue(), "Still loading");

    int completed = 0;
    // Replaces the spinner with the success icon and schedules a hide after 1 s.
    hud->showSuccess("Done", 1.0, [&] { ++completed; });
    EXPECT_EQ(spinner->superview(), nullptr);
    auto icon = std::dynamic_pointer_cast<ImageView>(hud->customView());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->tag(), kXQHudSuccessTag);
    EXPECT_EQ(icon->superview(), hud->hudView());

    // Text alone removes the content view. The hide scheduled by `showSuccess` still stands.
    hud->showText("Only text");
    EXPECT_EQ(hud->customView(), nullptr);
    EXPECT_EQ(icon->superview(), nullptr);
    clock.advance(1.0);
    EXPECT_FALSE(hud->isVisible()) << "the earlier scheduled hide still runs";
    EXPECT_EQ(completed, 0) << "the callback was replaced by showText's";
}

TEST_F(HudTest, DraggingTheHudMovesTheTargetWindow) {
    auto window = target();
    auto other = target({600, 600, 100, 100});
    auto hud = XQHud::showText("Drag me", window);
    auto drag = [&](const WindowPtr& in) {
        // Each drag moves the target by the event's delta, x by +15 and y by -5: (100, 100)
        // becomes (115, 95).
        auto event = Event::mouseEvent(EventType::LeftMouseDragged, {10, 10});
        event->setDelta(15, 5);
        event->setWindow(in);
        return EventMonitor::dispatchLocal(event);
    };
    // The monitor passes the event on instead of consuming it.
    EXPECT_NE(drag(hud), nullptr) << "the event goes on";
    EXPECT_EQ(window->frame().origin, (Point{115, 95}));
    // Dragging the backdrop moves the target too. A drag in an unrelated window moves nothing.
    drag(hud->parentWindow());
    EXPECT_EQ(window->frame().origin, (Point{130, 90}));
    drag(other);
    EXPECT_EQ(window->frame().origin, (Point{130, 90}));

    // Not movable: no monitor.
    XQHud::config().movable = false;
    // With `movable` off, no monitor is installed, so a drag on `fixed` leaves its target where it
    // was.
    auto fixed = XQHud::showText("Fixed", other);
    EXPECT_EQ(fixed->monitor(), nullptr);
    drag(fixed);
    EXPECT_EQ(other->frame().origin, (Point{600, 600}));
}

TEST_F(HudTest, TheDragMonitorGoesWithTheHud) {
    std::size_t before = EventMonitor::monitorCount();
    {
        // Making a HUD installs one monitor, and destroying it at the end of the scope removes
        // that monitor.
        auto hud = XQHud::make();
        EXPECT_EQ(EventMonitor::monitorCount(), before + 1);
    }
    EXPECT_EQ(EventMonitor::monitorCount(), before);
}

}  // namespace

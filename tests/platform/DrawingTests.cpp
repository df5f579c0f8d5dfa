// Drawing beyond plain fills: linear and radial gradients, anti-aliasing switched off, balanced
// graphics states; layer animations as shown at instants of the manual clock, and what the renderer
// makes of them; the text-field cell; sending actions through the application; tracking areas that
// follow a view's size.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/appkit/Application.h"
#include "platform/appkit/Gradient.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Layer.h"
#include "platform/appkit/Renderer.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

// Each test gets its own xqtest::TempHome, InterfaceScope and ManualClockScope; the animation
// tests move time only through `clock.advance`, so layer values are read at exact instants rather
// than after real waits.
class Drawing : public ::testing::Test {
protected:
    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
    xqtest::ManualClockScope clock;
};

::testing::AssertionResult near(std::optional<RGBA> c, RGBA e, double tolerance = 2.5 / 255) {
    if (!c) return ::testing::AssertionFailure() << "no pixel";
    if (std::abs(c->red - e.red) <= tolerance && std::abs(c->green - e.green) <= tolerance &&
        std::abs(c->blue - e.blue) <= tolerance && std::abs(c->alpha - e.alpha) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << c->red << ", " << c->green << ", " << c->blue << ", " << c->alpha
                                         << ") is not (" << e.red << ", " << e.green << ", " << e.blue << ", "
                                         << e.alpha << ")";
}

// Colours given without locations are spread evenly, so the middle of three sits at 0.5. Stops at
// 7, -1 and NaN are expected to come out clamped into 0…1 and sorted, with the white stop given 7
// ending last at 1. Black to white at 0.25 gives grey 0.25; a position below 0 or NaN gives the
// first colour; a one-colour gradient gives that colour anywhere; empty input gives null.
TEST_F(Drawing, GradientsAreMadeFromSortedClampedStops) {
    EXPECT_EQ(Gradient::make(std::vector<ColorPtr>{}), nullptr);
    EXPECT_EQ(Gradient::make(std::vector<Gradient::Stop>{}), nullptr);
    auto three = Gradient::make(std::vector<ColorPtr>{Color::black(), Color::red(), Color::whiteColor()});
    ASSERT_EQ(three->stops().size(), 3u);
    EXPECT_DOUBLE_EQ(three->stops()[1].location, 0.5);
    auto white = Color::whiteColor();
    auto odd = Gradient::make(std::vector<Gradient::Stop>{{white, 7}, {Color::black(), -1}, {Color::red(), NAN}});
    ASSERT_EQ(odd->stops().size(), 3u);
    EXPECT_DOUBLE_EQ(odd->stops()[0].location, 0);
    EXPECT_DOUBLE_EQ(odd->stops()[2].location, 1);
    EXPECT_EQ(odd->stops()[2].color, white);
    auto grey = Gradient::make(Color::black(), Color::whiteColor());
    EXPECT_TRUE(near(grey->interpolated(0.25), {0.25, 0.25, 0.25, 1}, 1e-9));
    EXPECT_TRUE(near(grey->interpolated(-3), {0, 0, 0, 1}, 1e-9));
    EXPECT_TRUE(near(grey->interpolated(NAN), {0, 0, 0, 1}, 1e-9));
    auto single = Gradient::make(std::vector<ColorPtr>{Color::red()});
    EXPECT_TRUE(near(single->interpolated(0.7), {1, 0, 0, 1}, 1e-9));
}

// In a y-up view 0° runs left to right and 90° bottom to top; the whole rectangle is covered.
TEST_F(Drawing, LinearGradientsRunAtTheirAngleAcrossTheRectangle) {
    auto gradient = Gradient::make(Color::black(), Color::whiteColor());
    struct Case {
        double angle;
        Point darkest, lightest;  // device pixels of a 100 × 50 image, y down
    };
    // Each case names where the darkest and lightest pixels must be in the 100 × 50 image, whose
    // rows run top-down: at 90° the dark end is row 49, the bottom, because the view itself is
    // y-up. At every angle the centre pixel (50, 25) must be mid-grey within 0.03 and fully
    // opaque, which shows the gradient covers the whole rectangle.
    const Case cases[] = {{0, {0, 25}, {99, 25}}, {90, {50, 49}, {50, 0}}, {180, {99, 25}, {0, 25}}, {270, {50, 0}, {50, 49}}};
    for (const auto& c : cases) {
        // A local View subclass so each case draws the shared gradient over its full bounds at
        // that case's angle.
        struct Painter : View {
            GradientPtr gradient;
            double angle = 0;
            void draw(GraphicsContext& g, const Rect&) override { gradient->drawInRect(g, bounds(), angle); }
        };
        auto painter = View::make<Painter>({0, 0, 100, 50});
        painter->gradient = gradient;
        painter->angle = c.angle;
        auto image = Renderer::imageOfView(painter, 1);
        auto dark = image->pixel(int(c.darkest.x), int(c.darkest.y));
        auto light = image->pixel(int(c.lightest.x), int(c.lightest.y));
        ASSERT_TRUE(dark && light);
        EXPECT_LT(dark->red, 0.03) << c.angle;
        EXPECT_GT(light->red, 0.97) << c.angle;
        auto middle = image->pixel(50, 25);
        EXPECT_NEAR(middle->red, 0.5, 0.03) << c.angle;
        EXPECT_DOUBLE_EQ(middle->alpha, 1.0);
    }
}

// The first colour at the start point, the last on the circle through the corners of the bounds,
// interpolated by distance in between; nothing outside the path.
TEST_F(Drawing, RadialGradientsSpreadFromTheirCentreWithinThePath) {
    struct Painter : View {
        GradientPtr gradient = Gradient::make(Color::black(), Color::whiteColor());
        Point relative;
        void draw(GraphicsContext& g, const Rect&) override {
            gradient->drawInPath(g, *BezierPath::oval({0, 0, 100, 100}), relative);
        }
    };
    auto painter = View::make<Painter>({0, 0, 100, 100});
    auto image = Renderer::imageOfView(painter, 1);
    // R is half the diagonal, about 70.71, the radius of the circle through the corners, and a
    // pixel's expected grey is the distance of its centre from (50, 50) over R. For (80, 80) the
    // centre is 30.5 away on both axes: distance 43.13, grey about 0.61.
    const double R = std::hypot(100, 100) / 2;
    const std::pair<int, int> points[] = {{50, 50}, {70, 50}, {50, 20}, {80, 80}, {10, 50}};
    for (auto [x, y] : points) {
        double d = std::hypot(x + 0.5 - 50, y + 0.5 - 50);
        double level = d / R;
        EXPECT_TRUE(near(image->pixel(x, y), {level, level, level, 1}, 0.02)) << x << ", " << y;
    }
    // Pixel (2, 2) lies outside the oval path, so it must stay fully transparent.
    EXPECT_DOUBLE_EQ(image->pixel(2, 2)->alpha, 0);  // outside the oval

    // A start point moved halfway to the top-right corner (y-up): darkest there.
    painter->relative = {0.5, 0.5};
    // In device pixels, y down, the moved start point is (75, 25); the opposite pixel (25, 75) is
    // about 70 pixels from it, so it must be much lighter.
    image = Renderer::imageOfView(painter, 1);
    EXPECT_LT(image->pixel(75, 25)->red, 0.03);
    EXPECT_GT(image->pixel(25, 75)->red, 0.6);
    // Out-of-range positions are clamped to the bounds, not drawn off them.
    painter->relative = {1, -1};
    // The start point {1, -1} already lies at a corner of the bounds, so its image is the
    // reference that the far larger {40, -40} must match pixel for pixel once clamped.
    image = Renderer::imageOfView(painter, 1);
    painter->relative = {40, -40};
    auto clamped = Renderer::imageOfView(painter, 1);
    for (auto [x, y] : points) EXPECT_TRUE(near(clamped->pixel(x, y), *image->pixel(x, y)));
}

// The stroke at y 10.3 with width 1.4 has edges inside pixel rows, which with anti-aliasing would
// give partial alpha; with it off, every pixel of column 5 must be either fully covered or empty.
// restoreGraphicsState bringing anti-aliasing back shows the switch is part of the saved state.
TEST_F(Drawing, AntialiasingCanBeSwitchedOffAndStatesStayBalanced) {
    auto image = Image::drawn({20, 20}, 1, [](GraphicsContext& g) {
        EXPECT_TRUE(g.shouldAntialias());
        g.restoreGraphicsState();  // nothing saved: nothing happens
        g.saveGraphicsState();
        g.setShouldAntialias(false);
        EXPECT_FALSE(g.shouldAntialias());
        g.setColor(Color::black());
        auto line = BezierPath::make();
        line->moveTo({0, 10.3});
        line->lineTo({20, 10.3});
        line->lineWidth = 1.4;
        g.strokePath(*line);
        g.restoreGraphicsState();
        EXPECT_TRUE(g.shouldAntialias());
        g.saveGraphicsState();  // left open: closed when the context ends
    });
    for (int y = 0; y < 20; ++y) {
        double a = image->pixel(5, y)->alpha;
        EXPECT_TRUE(a == 0 || a == 1) << y << ": " << a;
    }
}

// The model translation is 5, so the 2-second slide from it to -95 shows 5 + (-100 × 0.25) = -20
// at 0.5 s. Not removed and filled forwards, it holds -95 at 9 s. The key "bounds" gives no value
// from the model or the presentation.
TEST_F(Drawing, LayerAnimationsArePresentedAtInstantsOfTheClock) {
    auto layer = Layer::make();
    layer->translation = {5, 0};
    EXPECT_EQ(layer->modelValue("bounds"), std::nullopt);
    EXPECT_EQ(layer->presentationValue("bounds"), std::nullopt);

    auto slide = Animation::make("transform.translation.x");
    slide->toValue = -95.0;
    slide->duration = 2;
    slide->isRemovedOnCompletion = false;
    slide->fillMode = FillMode::Forwards;
    layer->addAnimation(slide, "slide");
    const std::pair<double, double> forward[] = {{0, 5}, {0.5, -20}, {1, -45}, {2, -95}, {9, -95}};
    double now = 0;
    for (auto [at, value] : forward) {
        clock.advance(at - now);
        now = at;
        EXPECT_NEAR(*layer->presentationValue("transform.translation.x"), value, 1e-9) << at;
    }
    // A second animation without a start value goes on from what the first one shows.
    auto back = Animation::make("transform.translation.x");
    back->toValue = 0.0;
    back->duration = 1;
    // The second animation starts from the -95 on show, so halfway through it shows -95 + 95 × 0.5
    // = -47.5.
    layer->addAnimation(back, "back");
    clock.advance(0.5);
    EXPECT_NEAR(*layer->presentationValue("transform.translation.x"), -47.5, 1e-9);
    clock.advance(0.5);  // removed on completion: the forward-filled slide shows again
    EXPECT_NEAR(*layer->presentationValue("transform.translation.x"), -95, 1e-9);
    // With every animation gone the presentation falls back to the model translation 5, and the
    // presentation frame is the model frame shifted 5 in x.
    layer->removeAllAnimations();
    EXPECT_DOUBLE_EQ(*layer->presentationValue("transform.translation.x"), 5);
    EXPECT_EQ(layer->presentationFrame(), layer->frame().offsetBy(5, 0));

    // A delayed animation waits, unless it fills backwards; pacing other than linear bends the curve.
    struct Case {
        std::string fill, timing;
        double at, expected;
    };
    // Each fade starts one second after it is added and lasts one. At 0.5 s it has not begun:
    // Removed shows the model opacity 1.0, Backwards shows the from value 0. At 1.5 s linear
    // pacing gives 0.5, ease-in 0.3153 and ease-out 0.6847, mirror images summing to 1, and
    // ease-in-ease-out 0.5 by symmetry. At 3 s it is over and both Removed and Both show 1.0.
    const Case cases[] = {
        {FillMode::Removed, "", 0.5, 1.0},
        {FillMode::Backwards, "", 0.5, 0.0},
        {FillMode::Removed, "", 1.5, 0.5},
        {FillMode::Removed, TimingFunctionName::EaseIn, 1.5, 0.3153},
        {FillMode::Removed, TimingFunctionName::EaseInEaseOut, 1.5, 0.5},
        {FillMode::Removed, TimingFunctionName::EaseOut, 1.5, 0.6847},
        {FillMode::Removed, "", 3, 1.0},
        {FillMode::Both, "", 3, 1.0},
    };
    for (const auto& c : cases) {
        auto fade = Layer::make();
        auto a = Animation::make("opacity");
        a->fromValue = 0.0;
        a->toValue = 1.0;
        a->beginTime = 1;
        a->duration = 1;
        a->fillMode = c.fill;
        a->timingFunction = c.timing;
        fade->addAnimation(a, "fade");
        clock.advance(c.at);
        EXPECT_NEAR(*fade->presentationValue("opacity"), c.expected, 1e-3) << c.fill << " " << c.timing << " " << c.at;
    }
}

// The renderer draws a sublayer where its animated translation puts it.
TEST_F(Drawing, RenderedSublayersFollowTheirAnimation) {
    // The 10-wide black block slides 80 over 4 s; at 2 s it is shifted 40 and covers x 40–50, so
    // pixel 45 is black and pixel 5, its model place, is empty. At 4 s it is over and removed, and
    // the block is drawn at its model frame again.
    auto view = View::make({0, 0, 100, 20});
    view->setWantsLayer(true);
    auto block = Layer::make();
    block->setFrame({0, 0, 10, 20});
    block->backgroundColor = Color::black();
    view->layer()->addSublayer(block);
    auto move = Animation::make("transform.translation.x");
    move->toValue = 80.0;
    move->duration = 4;
    block->addAnimation(move, "move");
    clock.advance(2);
    auto image = Renderer::imageOfView(view, 1);
    EXPECT_DOUBLE_EQ(image->pixel(5, 10)->alpha, 0);
    EXPECT_DOUBLE_EQ(image->pixel(45, 10)->alpha, 1);
    clock.advance(2);  // over and removed: back at its place
    image = Renderer::imageOfView(view, 1);
    EXPECT_DOUBLE_EQ(image->pixel(5, 10)->alpha, 1);
}

// The field's drawing rect is its 200 × 40 bounds inset by 4 on each side and 3 top and bottom:
// 192 × 34 at (4, 3). The click uses field point (20, 20) converted to the window, since sendEvent
// takes window points. Resigning first responder ends editing and drops the editor frame;
// setCell(nullptr) installs a new cell tied to the field instead of leaving none.
TEST_F(Drawing, TextFieldsRunTopDownAndEditWhereTheCellSays) {
    auto window = Window::make({0, 0, 300, 100});
    auto field = TextField::textFieldWithString("hello");
    field->setFrame({10, 10, 200, 40});
    window->contentView()->addSubview(field);
    EXPECT_TRUE(field->isFlipped());
    auto cell = field->cell();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->controlView(), field);
    EXPECT_FALSE(cell->isScrollable);
    EXPECT_EQ(cell->drawingRect(field->bounds()), (Rect{4, 3, 192, 34}));
    EXPECT_DOUBLE_EQ(cell->cellSize(field->bounds()).height, field->intrinsicContentSize().height);
    EXPECT_FALSE(cell->editorFrame());
    // A click makes the field first responder, which edits with the whole text selected.
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, field->convertPointTo({20, 20}, nullptr)));
    EXPECT_EQ(window->firstResponder(), field);
    ASSERT_TRUE(cell->editorFrame());
    EXPECT_EQ(*cell->editorFrame(), field->bounds());
    EXPECT_EQ(cell->selectionLength(), 5);
    window->makeFirstResponder(nullptr);
    EXPECT_FALSE(cell->editorFrame());

    field->setCell(nullptr);  // a plain cell again
    ASSERT_TRUE(field->cell());
    EXPECT_NE(field->cell(), cell);
    EXPECT_EQ(field->cell()->controlView(), field);
    auto label = TextField::labelWithString("x");
    EXPECT_FALSE(label->becomeFirstResponder());
}

// With a target the action goes straight to it; an empty selector or one the target lacks returns
// false. With no target and no first responder nothing handles it. Once the focusable view is
// first responder the search climbs from it to the content view, which defines "act:", so each
// handler ran once.
TEST_F(Drawing, ApplicationSendsActionsToTheTargetOrAlongTheResponderChain) {
    auto window = Window::make({0, 0, 200, 100});
    auto view = View::make({0, 0, 50, 50});
    window->contentView()->addSubview(view);
    window->makeKeyAndOrderFront();
    std::vector<std::string> calls;
    auto target = std::make_shared<Object>();
    target->defineAction("act:", [&](const ObjectPtr&) { calls.push_back("target"); });
    window->contentView()->defineAction("act:", [&](const ObjectPtr&) { calls.push_back("content"); });
    auto& app = *Application::shared();
    EXPECT_TRUE(app.sendAction("act:", target, view));
    EXPECT_FALSE(app.sendAction("", target, view));
    EXPECT_FALSE(app.sendAction("missing:", target, view));
    // Without a target: from the key window's first responder upwards.
    window->makeFirstResponder(nullptr);
    EXPECT_FALSE(app.sendAction("act:", nullptr, nullptr));
    struct Focusable : View {
        bool acceptsFirstResponder() const override { return true; }
    };
    auto focus = View::make<Focusable>({0, 0, 10, 10});
    window->contentView()->addSubview(focus);
    ASSERT_TRUE(window->makeFirstResponder(focus));
    EXPECT_TRUE(app.sendAction("act:", nullptr, nullptr));
    EXPECT_EQ(calls, (std::vector<std::string>{"target", "content"}));
}

// updateTrackingAreas runs only for a view in a window and only when its size changes: resizing
// outside a window and moving the origin leave the count alone, while joining the window counts
// once.
TEST_F(Drawing, TrackingAreasAreUpdatedWhenAViewInAWindowChangesSize) {
    struct Counting : View {
        int updates = 0;
        void updateTrackingAreas() override { ++updates; }
    };
    auto view = View::make<Counting>({0, 0, 10, 10});
    view->setFrameSize({20, 20});
    EXPECT_EQ(view->updates, 0);  // not in a window
    auto window = Window::make({0, 0, 200, 100});
    window->contentView()->addSubview(view);
    EXPECT_EQ(view->updates, 1);
    view->setFrameOrigin({5, 5});
    EXPECT_EQ(view->updates, 1);
    view->setFrameSize({30, 30});
    EXPECT_EQ(view->updates, 2);
}

}  // namespace

// Gradients: stops, linear and radial fills.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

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
    const Case cases[] = {
        {0, {0, 25}, {99, 25}}, {90, {50, 49}, {50, 0}}, {180, {99, 25}, {0, 25}}, {270, {50, 0}, {50, 49}}};
    for (const auto& c : cases) {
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
    const double R = std::hypot(100, 100) / 2;
    const std::pair<int, int> points[] = {{50, 50}, {70, 50}, {50, 20}, {80, 80}, {10, 50}};
    for (auto [x, y] : points) {
        double d = std::hypot(x + 0.5 - 50, y + 0.5 - 50);
        double level = d / R;
        EXPECT_TRUE(near(image->pixel(x, y), {level, level, level, 1}, 0.02)) << x << ", " << y;
    }
    EXPECT_DOUBLE_EQ(image->pixel(2, 2)->alpha, 0);  // outside the oval

    // A start point moved halfway to the top-right corner (y-up): darkest there.
    painter->relative = {0.5, 0.5};
    image = Renderer::imageOfView(painter, 1);
    EXPECT_LT(image->pixel(75, 25)->red, 0.03);
    EXPECT_GT(image->pixel(25, 75)->red, 0.6);
    // Out-of-range positions are clamped to the bounds, not drawn off them.
    painter->relative = {1, -1};
    image = Renderer::imageOfView(painter, 1);
    painter->relative = {40, -40};
    auto clamped = Renderer::imageOfView(painter, 1);
    for (auto [x, y] : points) EXPECT_TRUE(near(clamped->pixel(x, y), *image->pixel(x, y)));
}

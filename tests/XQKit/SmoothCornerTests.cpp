// Continuous-curvature corners: the outline at exact points, the mask and border layers, and what
// they leave visible.

#include <gtest/gtest.h>

#include <cmath>

#include "XQKit/SmoothCorner.h"
#include "platform/appkit/Renderer.h"
#include "platform/foundation/ProcessInfo.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace XQKit;
using namespace platform;

namespace {

// Distance from a corner at which its curve meets the straight edge, as a multiple of that
// corner's radius. The curve starts at k * radius along each edge, so radius 10 gives 12.8195.
constexpr double k = 1.28195;

// The 1e-9 tolerance only absorbs floating-point rounding, so any change to a path constant in the
// outline must show up here.
void expectPoint(Point p, double x, double y, const std::string& what) {
    EXPECT_NEAR(p.x, x, 1e-9) << what;
    EXPECT_NEAR(p.y, y, 1e-9) << what;
}

// Each test gets a fresh temporary home and interface scope, so hook state and preferences never
// carry from one test to the next.
class SmoothCornerTest : public ::testing::Test {
protected:
    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
};

}  // namespace

// Runs first in its own process (each test does): no positive radius yet, so nothing is hooked.
TEST_F(SmoothCornerTest, ZeroRadiusOnAPlainViewRemovesTheMaskAndHooksNothing) {
    auto view = View::make({0, 0, 50, 50});
    view->setWantsLayer(true);
    // A mask is set up beforehand so the test can show that a zero radius removes an existing mask
    // rather than just never adding one.
    view->layer()->mask = Layer::make();
    setSmoothCorner(view, 0);
    EXPECT_EQ(view->layer()->mask, nullptr);
    EXPECT_FALSE(smoothCornerRadii(view));
    // Neither a zero radius nor a zero-width border turns the hooks on; only a positive radius
    // does, as the later tests show.
    EXPECT_FALSE(smoothCornerHooksEnabled());
    setSmoothCornerBorder(view, Color::red(), 0);
    EXPECT_FALSE(smoothCornerHooksEnabled());
}

// The outline starts at the top edge and runs clockwise with y growing downward: top edge, corner
// (W, 0), right edge, corner (W, H), bottom edge, corner (0, H), left edge, corner (0, 0). Each
// corner uses its own radius: topRight (f) for the first corner, then bottomRight (g), bottomLeft
// (h), and topLeft (e) last.
TEST(SmoothCornerPathTest, OutlinePassesThroughTheExactPointsForEachRadius) {
    struct Case {
        double W, H;
        NSViewMaskCorner r;
    };
    // For the 40 x 40 case with radius 30, the top edge starts at 38.4585 and ends at 40 - 38.4585
    // = 1.5415, so it runs right to left. For the 0 x 0 case it runs from 12.8195 to -12.8195.
    const Case cases[] = {
        {100, 40, {10, 10, 10, 10}},
        {100, 40, {0, 0, 0, 0}},     // a plain rectangle, every curve collapsed onto its corner
        {40, 40, {30, 30, 30, 30}},  // larger than half a side: kept as given, edges run backwards
        {120, 80, {5, 20, 0, 35}},   // one radius per corner
        {0, 0, {10, 10, 10, 10}},    // no area at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.W << "x" << c.H << " radii " << c.r.topLeft << "," << c.r.topRight << ","
                                          << c.r.bottomRight << "," << c.r.bottomLeft);
        auto path = cornerPath({7, 9, c.W, c.H}, c.r);  // the origin plays no part
        const auto& el = path->elements();
        // 18 elements: one move, then for each of the four sides a line and three curves, then the
        // close.
        ASSERT_EQ(el.size(), 18u);
        const double e = c.r.topLeft, f = c.r.topRight, g = c.r.bottomRight, h = c.r.bottomLeft;
        using T = BezierPath::ElementType;
        const T kinds[] = {T::MoveTo,  T::LineTo,  T::CurveTo, T::CurveTo, T::CurveTo, T::LineTo,
                           T::CurveTo, T::CurveTo, T::CurveTo, T::LineTo,  T::CurveTo, T::CurveTo,
                           T::CurveTo, T::LineTo,  T::CurveTo, T::CurveTo, T::CurveTo, T::ClosePath};
        for (std::size_t i = 0; i < el.size(); ++i) EXPECT_EQ(el[i].type, kinds[i]) << i;

        expectPoint(el[0].points[0], k * e, 0, "start");
        expectPoint(el[1].points[0], c.W - k * f, 0, "top edge end");
        // Corner (W, 0): end, then control points of each curve.
        double X = c.W - k * f;
        // Curve points are offsets from the point where the edge ends, proportional to that
        // corner's radius, so a zero radius puts every one of them on the corner itself.
        expectPoint(el[2].points[2], X + 0.77037 * f, 0.13357 * f, "corner 1 curve 1 end");
        expectPoint(el[2].points[0], X + 0.44576 * f, 0, "corner 1 curve 1 c1");
        expectPoint(el[2].points[1], X + 0.6074 * f, 0.04641 * f, "corner 1 curve 1 c2");
        Point P = el[2].points[2];
        expectPoint(el[3].points[1], P.x + 0.290086 * f, P.y + 0.215 * f, "corner 1 curve 2 c2");
        expectPoint(el[4].points[2], c.W, k * f, "corner 1 end");
        expectPoint(el[5].points[0], c.W, c.H - k * g, "right edge end");
        P = el[6].points[2];
        expectPoint(P, c.W - 0.13357 * g, c.H - k * g + 0.77037 * g, "corner 2 curve 1 end");
        expectPoint(el[7].points[1], P.x - 0.21505 * g, P.y + 0.290086 * g, "corner 2 curve 2 c2");
        expectPoint(el[8].points[2], c.W - k * g, c.H, "corner 2 end");
        expectPoint(el[9].points[0], k * h, c.H, "bottom edge end");
        P = el[10].points[2];
        expectPoint(el[11].points[1], P.x - 0.290086 * h, P.y - 0.215 * h, "corner 3 curve 2 c2");
        expectPoint(el[12].points[2], 0, c.H - k * h, "corner 3 end");
        expectPoint(el[12].points[1], el[11].points[2].x - 0.13357 * h, el[11].points[2].y - 0.32461 * h,
                    "corner 3 curve 3 c2");
        expectPoint(el[13].points[0], 0, k * e, "left edge end");
        P = el[14].points[2];
        expectPoint(P, 0.13357 * e, k * e - 0.77037 * e, "corner 4 curve 1 end");
        expectPoint(el[15].points[1], P.x + 0.21505 * e, P.y - 0.290086 * e, "corner 4 curve 2 c2");
        expectPoint(el[16].points[2], k * e, 0, "back at the start");

        // This is k = 1.28195 worked through once: 10 * 1.28195 = 12.8195 and 100 - 12.8195 =
        // 87.1805.
        if (c.W == 100 && e == 10) {
            // Written out once: the straight top edge of a 100 x 40 view with radius 10.
            expectPoint(el[0].points[0], 12.8195, 0, "top edge start");
            expectPoint(el[1].points[0], 87.1805, 0, "top edge end");
            expectPoint(el[4].points[2], 100, 12.8195, "right edge start");
        }

        // The element walk gives the same elements.
        auto walked = path->getCGPath();
        ASSERT_EQ(walked->elements().size(), el.size());
        for (std::size_t i = 0; i < el.size(); ++i) {
            EXPECT_EQ(walked->elements()[i].type, el[i].type);
            // Points to compare for each element type: three for a curve, none for close, one for
            // a move or line.
            int n = el[i].type == T::CurveTo ? 3 : el[i].type == T::ClosePath ? 0 : 1;
            for (int j = 0; j < n; ++j)
                expectPoint(walked->elements()[i].points[j], el[i].points[j].x, el[i].points[j].y, "walk");
        }
    }
}

TEST_F(SmoothCornerTest, MaskFollowsTheBoundsThroughResizesOnOldAndNewSystems) {
    // Runs once with the reported system major version at 13 and once at 14, so both code paths
    // must build the same mask.
    for (int major : {13, 14}) {
        SCOPED_TRACE(major);
        ProcessInfo::processInfo().setOperatingSystemVersion(OperatingSystemVersion{major, 0, 0});
        auto view = View::make({0, 0, 100, 40});
        setSmoothCorner(view, 10);
        EXPECT_TRUE(view->wantsLayer());
        EXPECT_TRUE(smoothCornerHooksEnabled());
        view->layoutSubtreeIfNeeded();
        auto mask = smoothCornerMaskLayer(view);
        ASSERT_TRUE(mask);
        EXPECT_EQ(view->layer()->mask, mask);
        // The mask frame covers the view's bounds from the origin, not the view's frame.
        EXPECT_EQ(mask->frame(), (Rect{0, 0, 100, 40}));
        ASSERT_TRUE(mask->path);
        expectPoint(mask->path->elements()[0].points[0], 12.8195, 0, "start");
        expectPoint(mask->path->elements()[1].points[0], 87.1805, 0, "top edge end");

        // No layout pass is run after the resize. The mask frame and path must already follow the
        // new bounds: the top edge ends at 200 - 12.8195 = 187.1805 and the right edge at 50 -
        // 12.8195 = 37.1805.
        view->setFrameSize({200, 50});
        EXPECT_EQ(mask->frame(), (Rect{0, 0, 200, 50}));
        expectPoint(mask->path->elements()[1].points[0], 200 - 12.8195, 0, "after resize");
        expectPoint(mask->path->elements()[5].points[0], 200, 50 - 12.8195, "after resize");

        // Turning it off forgets everything; the mask layer is gone from the layer.
        setSmoothCorner(view, 0, 0, 0, 0);
        EXPECT_EQ(view->layer()->mask, nullptr);
        EXPECT_FALSE(smoothCornerMaskLayer(view));
        // Once the corners are off, a later resize must not bring the mask back.
        view->setFrameSize({60, 60});
        EXPECT_EQ(view->layer()->mask, nullptr);
    }
    ProcessInfo::processInfo().setOperatingSystemVersion(std::nullopt);
}

TEST_F(SmoothCornerTest, BorderStrokesTheSameOutlineOnceCornersAreOn) {
    auto view = View::make({0, 0, 80, 80});
    auto blue = Color::blue();
    // The border is set before any corner radius exists, so the layer is created but has no path
    // and is not attached to the view until a radius is set.
    setSmoothCornerBorder(view, blue, 1);
    auto border = smoothCornerBorderLayer(view);
    ASSERT_TRUE(border);
    // The stroke is centred on the same outline the mask clips to, so only its inner half stays
    // visible. A requested width of 1 is stored as a line width of 2.
    EXPECT_DOUBLE_EQ(border->lineWidth, 2);
    EXPECT_EQ(border->strokeColor, blue);
    view->layoutSubtreeIfNeeded();
    EXPECT_EQ(border->path, nullptr);  // no corners yet: nothing drawn
    EXPECT_EQ(border->superlayer(), nullptr);

    setSmoothCorner(view, 12);
    view->layoutSubtreeIfNeeded();
    EXPECT_EQ(border->superlayer(), view->layer());
    // The border is inserted as the first sublayer, below any other sublayers, and shares the
    // mask's path object.
    EXPECT_EQ(view->layer()->sublayers().front(), border);
    EXPECT_EQ(border->path, smoothCornerMaskLayer(view)->path);
    ASSERT_TRUE(border->fillColor);
    // The fill is clear, so the border layer draws only its stroke and leaves the view's content
    // showing.
    EXPECT_EQ(border->fillColor->components(), Color::clear()->components());

    // A zero width removes the border layer entirely and detaches it from the view's layer.
    setSmoothCornerBorder(view, blue, 0);
    EXPECT_FALSE(smoothCornerBorderLayer(view));
    EXPECT_EQ(border->superlayer(), nullptr);
}

TEST_F(SmoothCornerTest, RenderedCornersAreCutAndTheBorderShowsInside) {
    auto view = View::make({0, 0, 100, 100});
    view->setWantsLayer(true);
    view->layer()->backgroundColor = Color::red();
    setSmoothCorner(view, 20);
    setSmoothCornerBorder(view, Color::blue(), 2);
    // At scale 1, one pixel is one point of the 100 x 100 view.
    auto image = Renderer::imageOfView(view, 1);
    ASSERT_TRUE(image);
    struct Sample {
        int x, y;
        const char* what;
        double red, blue, alpha;
    };
    // With radius 20, each curve begins 25.639 points from its corner, so pixels (1, 1) and (98,
    // 98) lie outside the outline. A pixel one point inside an edge falls within the 2-point
    // border.
    const Sample samples[] = {
        {1, 1, "corner cut away", 0, 0, 0},
        {98, 98, "opposite corner cut away", 0, 0, 0},
        {50, 50, "inside", 1, 0, 1},
        {50, 1, "border inside the top edge", 0, 1, 1},
        {1, 50, "border inside the left edge", 0, 1, 1},
    };
    for (const auto& s : samples) {
        auto px = image->pixel(s.x, s.y);
        ASSERT_TRUE(px) << s.what;
        EXPECT_NEAR(px->alpha, s.alpha, 0.05) << s.what;
        // Colour is checked only where the pixel is expected to be opaque; the colour of a
        // transparent pixel carries no meaning.
        if (s.alpha > 0) {
            EXPECT_NEAR(px->red, s.red, 0.05) << s.what;
            EXPECT_NEAR(px->blue, s.blue, 0.05) << s.what;
        }
    }
}

TEST_F(SmoothCornerTest, ViewOfZeroSizeWithCornersDrawsNothingAndKeepsWorking) {
    auto view = View::make({0, 0, 0, 0});
    // Radius 10 and border 3 on a view with no area must not fail. The mask just takes the empty
    // bounds.
    setSmoothCorner(view, 10);
    setSmoothCornerBorder(view, Color::red(), 3);
    view->layoutSubtreeIfNeeded();
    EXPECT_EQ(smoothCornerMaskLayer(view)->frame(), (Rect{0, 0, 0, 0}));
    auto none = Renderer::imageOfView(view, 1);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
    // After growing the view, the same corner setup renders normally, so the zero-size pass left
    // no broken state behind.
    view->setFrameSize({30, 30});
    auto image = Renderer::imageOfView(view, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelsWide(), 30);
}

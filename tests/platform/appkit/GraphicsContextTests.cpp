// Graphics contexts: anti-aliasing and balanced states.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

TEST_F(Drawing, AntialiasingCanBeSwitchedOffAndStatesStayBalanced) {
    auto image = Image::drawn({20, 20}, 1, [](GraphicsContext& g) {
        EXPECT_TRUE(g.shouldAntialias());
        g.restoreGraphicsState();  // nothing saved: nothing happens
        g.saveGraphicsState();
        g.setShouldAntialias(false);
        EXPECT_FALSE(g.shouldAntialias());
        g.setColor(Color::black());
        auto line = BezierPath::make();
        // At y 10.3, a 1.4-wide stroke spans 9.6 to 11.0. Without anti-aliasing, each pixel in
        // that column must be fully covered or empty, which the loop checks.
        line->moveTo({0, 10.3});
        line->lineTo({20, 10.3});
        line->lineWidth = 1.4;
        g.strokePath(*line);
        g.restoreGraphicsState();
        // Restoring the saved state brings anti-aliasing back on.
        EXPECT_TRUE(g.shouldAntialias());
        g.saveGraphicsState();  // left open: closed when the context ends
    });
    for (int y = 0; y < 20; ++y) {
        double a = image->pixel(5, y)->alpha;
        EXPECT_TRUE(a == 0 || a == 1) << y << ": " << a;
    }
}

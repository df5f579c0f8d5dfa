// Rendering views and layers: backgrounds, corners, masks, borders and animated sublayers.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

TEST_F(Toolkit, RenderingAppliesBackgroundCornersMasksAndBorders) {
    auto view = View::make({0, 0, 40, 40});
    view->setWantsLayer(true);
    view->layer()->backgroundColor = Color::red();
    view->layer()->cornerRadius = 10;
    view->layer()->masksToBounds = true;
    view->layer()->borderColor = Color::blue();
    view->layer()->borderWidth = 2;
    auto image = Renderer::imageOfView(view, 1);
    ASSERT_EQ(image->pixelsWide(), 40);
    EXPECT_TRUE(near(*image->pixel(20, 20), 1, 0, 0));  // inside
    EXPECT_EQ(image->pixel(0, 0)->alpha, 0);            // rounded corner left out
    EXPECT_TRUE(near(*image->pixel(20, 0), 0, 0, 1));   // border along the top edge
    // Only the top-left corner (min x, max y in a y-up layer) rounded.
    view->layer()->maskedCorners = CornerMask::MinXMaxY;
    image = Renderer::imageOfView(view, 1);
    EXPECT_EQ(image->pixel(0, 0)->alpha, 0);
    EXPECT_TRUE(near(*image->pixel(39, 39), 0, 0, 1));
    // A shape mask: only the left half shows.
    auto mask = ShapeLayer::make();
    mask->setFrame({0, 0, 40, 40});
    mask->path = BezierPath::rect({0, 0, 20, 40});
    view->layer()->mask = mask;
    view->layer()->borderWidth = 0;
    image = Renderer::imageOfView(view, 2);
    ASSERT_EQ(image->pixelsWide(), 80);
    EXPECT_TRUE(near(*image->pixel(20, 40), 1, 0, 0));
    EXPECT_EQ(image->pixel(60, 40)->alpha, 0);
}

// The renderer draws a sublayer where its animated translation puts it.
TEST_F(Drawing, RenderedSublayersFollowTheirAnimation) {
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

// Content filters: the colour clamp recolours content and keeps its opacity.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

TEST_F(Toolkit, ColourClampFilterRecoloursContentKeepingOpacity) {
    auto view = View::make({0, 0, 4, 4});
    view->setWantsLayer(true);
    view->layer()->backgroundColor = Color::rgb(0.2, 0.4, 0.6, 0.5);
    auto clamp = Filter::named("CIColorClamp");
    clamp->setDefaults();
    // Minimum components of 1 for red, green and blue push every colour channel up to 1. The alpha
    // range of 0 to 1 leaves the background's 0.5 opacity as it was.
    clamp->setValue("inputMinComponents", Value(Array{Value(1.0), Value(1.0), Value(1.0), Value(0.0)}));
    clamp->setValue("inputMaxComponents", Value(Array{Value(1.0), Value(1.0), Value(1.0), Value(1.0)}));
    view->contentFilters = {clamp};
    // With these limits, the 4 × 4 view renders white at half opacity.
    EXPECT_TRUE(near(*Renderer::imageOfView(view, 1)->pixel(1, 1), 1, 1, 1, 0.5));
}

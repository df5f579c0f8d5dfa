// Dynamic colours resolve per appearance.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

TEST_F(Toolkit, DynamicColoursResolvePerAppearance) {
    auto view = View::make({0, 0, 4, 4});
    // The view needs a layer for its background colour to be drawn.
    view->setWantsLayer(true);
    // The dynamic colour is resolved when drawn, from the view's appearance: black for the dark
    // family, white otherwise.
    view->layer()->backgroundColor = Color::dynamic(
        "test", [](const AppearancePtr& a) { return a->isDarkFamily() ? Color::black() : Color::whiteColor(); });
    view->setAppearance(Appearance::darkAqua());
    EXPECT_TRUE(near(*Renderer::imageOfView(view, 1)->pixel(1, 1), 0, 0, 0));
    view->setAppearance(Appearance::aqua());
    EXPECT_TRUE(near(*Renderer::imageOfView(view, 1)->pixel(1, 1), 1, 1, 1));
    // bestMatch picks from the given names the one nearest the appearance; aqua matches no dark
    // name, so it gives nullopt.
    EXPECT_EQ(
        Appearance::named(AppearanceName::VibrantDark)->bestMatch({AppearanceName::Aqua, AppearanceName::DarkAqua}),
        AppearanceName::DarkAqua);
    EXPECT_EQ(Appearance::aqua()->bestMatch({AppearanceName::DarkAqua, AppearanceName::VibrantDark}), std::nullopt);
}

// Alerts: answers given beforehand, and the application's or a bundle's icon they show.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

TEST_F(Toolkit, AlertTakesAnAnswerGivenBeforehand) {
    auto alert = Alert::make();
    alert->messageText = "Title";
    alert->addButton("A");
    alert->addButton("B");
    alert->showsSuppressionButton = true;
    UserResponses::shared().answer(UserResponse::button(1, true));
    EXPECT_EQ(alert->runModal(), 1001);
    EXPECT_EQ(alert->suppressionButton()->state(), ControlState::On);
    auto presented = UserResponses::shared().presented();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].buttons, (std::vector<std::string>{"A", "B"}));
}

namespace {

ImagePtr solidImage(double size, const ColorPtr& color) {
    return Image::drawn({size, size}, 1, [&](GraphicsContext& context) {
        context.fillRect({0, 0, size, size}, color);
    });
}

// The pixel at the middle of the alert's icon band, from the alert rendered to a PNG file and read back.
RGBA iconBandPixel(const AlertPtr& alert, const std::string& png, double dx = 0, double dy = 0) {
    auto window = alert->window();
    EXPECT_TRUE(Renderer::writePNG(window, png, 1));
    auto image = Image::contentsOfFile(png);
    if (!image) return {};
    // The icon is 64 points wide, centred, 20 points below the top edge.
    double width = window->frame().width();
    auto pixel = image->pixel(static_cast<int>(width / 2 + dx), static_cast<int>(20 + 32 + dy));
    return pixel.value_or(RGBA{});
}

}  // namespace

TEST_F(Toolkit, AlertsShowTheApplicationsIcon) {
    auto app = Application::shared();
    // No icon of its own (this test program has none): the generic application icon, a white sheet
    // on a blue ground.
    auto generic = Application::genericApplicationIcon();
    ASSERT_FALSE(generic->isEmpty());
    EXPECT_EQ(generic->size(), (Size{64, 64}));
    auto alert = Alert::make();
    alert->messageText = "Title";
    RGBA sheet = iconBandPixel(alert, home / "generic.png", 0, -14);
    EXPECT_TRUE(near(sheet, 0.97, 0.97, 0.98, 1))
        << sheet.red << " " << sheet.green << " " << sheet.blue << " " << sheet.alpha;
    RGBA ground = iconBandPixel(alert, home / "generic.png", -24);
    EXPECT_GT(ground.blue, ground.red + 0.3) << "blue ground left of the sheet";

    // The application's own icon, and an icon given to the alert, take its place.
    app->setApplicationIconImage(solidImage(128, Color::red()));
    EXPECT_TRUE(near(iconBandPixel(Alert::make(), home / "app.png"), 1, 0, 0));
    auto withIcon = Alert::make();
    withIcon->icon = solidImage(16, Color::rgb(0, 0, 1));
    EXPECT_TRUE(near(iconBandPixel(withIcon, home / "own.png"), 0, 0, 1));
    app->setApplicationIconImage(nullptr);
}

TEST_F(Toolkit, ABundlesIconIsTheImageItsInfoNames) {
    std::string resources = home / "X.app/Contents/Resources";
    xqtest::makeDirectories(resources);
    ASSERT_TRUE(solidImage(32, Color::green())->writePNG(resources + "/AppIcon.png"));
    xqtest::writeFile(resources + "/Legacy.icns", "icns");
    xqtest::writeFile(resources + "/Both.icns", "icns");
    ASSERT_TRUE(solidImage(8, Color::red())->writePNG(resources + "/Both.icns.png"));
    struct Case {
        std::optional<std::string> iconFile;
        std::optional<RGBA> colour;  // absent: the generic icon
    };
    for (const auto& c : std::vector<Case>{
             {"AppIcon", RGBA{0, 1, 0, 1}},  // the extension left out
             {"AppIcon.png", RGBA{0, 1, 0, 1}},
             {"Legacy.icns", std::nullopt},    // a format this platform does not read
             {"Both.icns", RGBA{1, 0, 0, 1}},  // then the same name as PNG
             {"Missing", std::nullopt},
             {"", std::nullopt},
             {std::nullopt, std::nullopt},
         }) {
        Dictionary info{{"CFBundleIdentifier", Value("com.example.X")}};
        if (c.iconFile) info["CFBundleIconFile"] = Value(*c.iconFile);
        xqtest::writePlist(home / "X.app/Contents/Info.plist", info);
        Bundle bundle(home / "X.app");
        auto icon = Application::iconOfBundle(bundle);
        ASSERT_NE(icon, nullptr);
        std::string name = c.iconFile.value_or("(none)");
        if (c.colour) {
            EXPECT_TRUE(near(*icon->pixel(1, 1), c.colour->red, c.colour->green, c.colour->blue)) << name;
        } else {
            EXPECT_EQ(icon->name, "GenericApplicationIcon@2x.png") << name;
        }
    }
}

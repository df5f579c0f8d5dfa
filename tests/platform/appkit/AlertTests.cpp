// Alerts: answers given beforehand, and the application's or a bundle's icon they show.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

// UserResponse::button(1, true) answers with the second button and the suppression box ticked; the
// result 1001 is 1000 plus that index, as the first button gives 1000.
TEST_F(Toolkit, AlertTakesAnAnswerGivenBeforehand) {
    auto alert = Alert::make();
    alert->messageText = "Title";
    alert->addButton("A");
    alert->addButton("B");
    alert->showsSuppressionButton = true;
    UserResponses::shared().answer(UserResponse::button(1, true));
    EXPECT_EQ(alert->runModal(), 1001);
    EXPECT_EQ(alert->suppressionButton()->state(), ControlState::On);
    // presented holds what was shown: exactly one alert, its button titles in the order they were
    // added.
    auto presented = UserResponses::shared().presented();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].buttons, (std::vector<std::string>{"A", "B"}));
}

namespace {

// A square of size by size points at scale 1, filled with one colour, so any pixel sampled inside
// it has that colour.
ImagePtr solidImage(double size, const ColorPtr& color) {
    return Image::drawn({size, size}, 1, [&](GraphicsContext& context) {
        context.fillRect({0, 0, size, size}, color);
    });
}

// The pixel at the middle of the alert's icon band, from the alert rendered to a PNG file and read back.
RGBA iconBandPixel(const AlertPtr& alert, const std::string& png, double dx = 0, double dy = 0) {
    // Rendering at scale 1 makes pixel coordinates equal to points in the window.
    auto window = alert->window();
    EXPECT_TRUE(Renderer::writePNG(window, png, 1));
    auto image = Image::contentsOfFile(png);
    // When the PNG cannot be read back, a default RGBA is returned, which the colour checks then
    // reject.
    if (!image) return {};
    // The icon is 64 points wide, centred, 20 points below the top edge.
    double width = window->frame().width();
    // 20 points of margin plus half of the 64-point icon gives its vertical centre; for a window
    // 420 points wide the sample is (210, 52) before dx and dy shift it.
    auto pixel = image->pixel(static_cast<int>(width / 2 + dx), static_cast<int>(20 + 32 + dy));
    // pixel gives an optional, empty for a point outside the image, which also falls back to a
    // default RGBA.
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
    // 14 points above the centre, at y = 38, lies on the white sheet of the generic icon.
    RGBA sheet = iconBandPixel(alert, home / "generic.png", 0, -14);
    EXPECT_TRUE(near(sheet, 0.97, 0.97, 0.98, 1))
        << sheet.red << " " << sheet.green << " " << sheet.blue << " " << sheet.alpha;
    // 24 points left of centre is still inside the 64-point icon (half width 32) but left of the
    // sheet, where the blue ground shows.
    RGBA ground = iconBandPixel(alert, home / "generic.png", -24);
    EXPECT_GT(ground.blue, ground.red + 0.3) << "blue ground left of the sheet";

    // The application's own icon, and an icon given to the alert, take its place.
    app->setApplicationIconImage(solidImage(128, Color::red()));
    EXPECT_TRUE(near(iconBandPixel(Alert::make(), home / "app.png"), 1, 0, 0));
    auto withIcon = Alert::make();
    // An icon set on the alert wins over the application's red icon, which is still set at this
    // point.
    withIcon->icon = solidImage(16, Color::rgb(0, 0, 1));
    EXPECT_TRUE(near(iconBandPixel(withIcon, home / "own.png"), 0, 0, 1));
    // Clears the shared application's icon so later tests see the generic icon again.
    app->setApplicationIconImage(nullptr);
}

TEST_F(Toolkit, ABundlesIconIsTheImageItsInfoNames) {
    std::string resources = home / "X.app/Contents/Resources";
    xqtest::makeDirectories(resources);
    ASSERT_TRUE(solidImage(32, Color::green())->writePNG(resources + "/AppIcon.png"));
    // Legacy.icns holds only four text bytes, not an image this platform reads, so its case
    // expects the generic icon.
    xqtest::writeFile(resources + "/Legacy.icns", "icns");
    xqtest::writeFile(resources + "/Both.icns", "icns");
    // A PNG named after the .icns file, with .png appended, is what the Both.icns case is expected
    // to show (red).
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
        // The plist is rewritten and a new Bundle made for every case; without CFBundleIconFile
        // the bundle names no icon.
        Dictionary info{{"CFBundleIdentifier", Value("com.example.X")}};
        if (c.iconFile) info["CFBundleIconFile"] = Value(*c.iconFile);
        xqtest::writePlist(home / "X.app/Contents/Info.plist", info);
        Bundle bundle(home / "X.app");
        auto icon = Application::iconOfBundle(bundle);
        // Every case must yield an image: when the named file is absent, unreadable or empty, the
        // generic icon is returned.
        ASSERT_NE(icon, nullptr);
        std::string name = c.iconFile.value_or("(none)");
        if (c.colour) {
            // Pixel (1, 1) lies inside even the 8-point red image, so one sample works for every
            // size.
            EXPECT_TRUE(near(*icon->pixel(1, 1), c.colour->red, c.colour->green, c.colour->blue)) << name;
        } else {
            // The generic icon is recognised by its name, not by its pixels.
            EXPECT_EQ(icon->name, "GenericApplicationIcon@2x.png") << name;
        }
    }
}

TEST_F(Toolkit, AlertButtonsAreWideEnoughForTheirTitles) {
    const std::string longChinese = "打开系统设置以允许辅助功能权限并重新启动应用程序";
    struct Case {
        std::vector<std::string> titles;
        // Whether two buttons share one row, judged by equal minY.
        bool sideBySide;
    };
    // A long title in Chinese script alone or beside a short one must not fit side by side; only
    // the two-button cases check sideBySide, so the single and three-button cases test width,
    // bounds and overlap only.
    for (const auto& c : std::vector<Case>{{{"OK"}, false},
                                           {{"OK", "Cancel"}, true},
                                           {{"Open System Settings", "Cancel"}, true},
                                           {{"打开系统设置", "取消"}, true},
                                           {{longChinese, "取消"}, false},
                                           {{"Cancel", longChinese}, false},
                                           {{"Open System Settings", "Remind Me Later", "Never Ask Again"}, false},
                                           {{longChinese + longChinese}, false}}) {
        SCOPED_TRACE(c.titles.front());
        auto alert = Alert::make();
        alert->messageText = "Accessibility";
        for (const auto& title : c.titles) alert->addButton(title);
        auto window = alert->window();
        Rect content = window->contentView()->bounds();
        std::vector<Rect> frames;
        for (const auto& button : alert->buttons()) {
            Rect frame = button->frame();
            // The measured width of the title in the button's own font is the least width the
            // frame may have.
            double title = measureText(button->title(), button->font()).width;
            EXPECT_GE(frame.width(), title) << button->title();
            EXPECT_GE(frame.width(), button->intrinsicContentSize().width) << button->title();
            EXPECT_GE(frame.minX(), 0) << button->title();
            EXPECT_LE(frame.maxX(), content.width()) << button->title();
            EXPECT_LE(frame.maxY(), content.height()) << button->title();
            // Two frames overlap only when they overlap strictly on both axes; buttons whose edges
            // touch pass.
            for (const auto& other : frames)
                EXPECT_FALSE(frame.maxX() > other.minX() && other.maxX() > frame.minX() &&
                             frame.maxY() > other.minY() && other.maxY() > frame.minY())
                    << button->title() << " overlaps another button";
            frames.push_back(frame);
        }
        if (frames.size() == 2) {
            EXPECT_EQ(frames[0].minY() == frames[1].minY(), c.sideBySide);
        }
    }
}

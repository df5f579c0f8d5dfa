// Filling an image view by aspect: the central crop, drawn off the main thread and installed on it.

#include <gtest/gtest.h>

#include "XQKit/ImageViewExtension.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/foundation/RunLoop.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace XQKit;
using namespace platform;

namespace {

// Colours of the bands an image is painted in.
const RGBA kBands[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};

// Four equal bands, left to right (vertical) or top to bottom.
ImagePtr bandedImage(Size size, bool vertical) {
    return Image::drawn(size, 1, [&](GraphicsContext& g) {
        for (int i = 0; i < 4; ++i) {
            const RGBA& c = kBands[i];
            Rect band = vertical ? Rect{size.width / 4 * i, 0, size.width / 4, size.height}
                                 : Rect{0, size.height / 4 * i, size.width, size.height / 4};
            g.fillRect(band, Color::rgb(c.red, c.green, c.blue));
        }
    });
}

void expectColour(const Image& image, int x, int y, const RGBA& want, const std::string& what) {
    auto px = image.pixel(x, y);
    ASSERT_TRUE(px) << what;
    EXPECT_NEAR(px->red, want.red, 0.02) << what;
    EXPECT_NEAR(px->green, want.green, 0.02) << what;
    EXPECT_NEAR(px->blue, want.blue, 0.02) << what;
    EXPECT_NEAR(px->alpha, 1, 0.02) << what;
}

class AspectFillTest : public ::testing::Test {
protected:
    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
};

}  // namespace

TEST(AspectFillRectTest, CutsTheCentralPartOfTheViewsProportions) {
    struct Case {
        Size image, view;
        std::optional<Rect> want;
    };
    const Case cases[] = {
        {{200, 100}, {100, 100}, Rect{50, 0, 100, 100}},
        {{100, 200}, {200, 100}, Rect{0, 75, 100, 50}},
        {{100, 100}, {50, 50}, Rect{0, 0, 100, 100}},
        {{4000, 3000}, {300, 300}, Rect{500, 0, 3000, 3000}},
        {{100, 100}, {0, 50}, std::nullopt},
        {{100, 0}, {50, 50}, std::nullopt},
        {{-5, 10}, {50, 50}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = aspectFillSourceRect(c.image, c.view);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(got->origin.x, c.want->origin.x);
            EXPECT_DOUBLE_EQ(got->origin.y, c.want->origin.y);
            EXPECT_DOUBLE_EQ(got->size.width, c.want->size.width);
            EXPECT_DOUBLE_EQ(got->size.height, c.want->size.height);
        }
    }
}

TEST_F(AspectFillTest, WideTallAndSquareImagesAreCroppedCentrallyAndInstalledLater) {
    struct Sample {
        int x, y, band;
    };
    struct Case {
        const char* what;
        Size image;
        bool vertical;
        Size view;
        std::vector<Sample> samples;
    };
    const Case cases[] = {
        // 200x100 in 100x100: the central 100x100, i.e. the second and third bands.
        {"wide", {200, 100}, true, {100, 100}, {{5, 50, 1}, {45, 50, 1}, {55, 50, 2}, {95, 50, 2}}},
        // 100x200 in 200x100: the central 100x50 (bands two and three) drawn at 200x100.
        {"tall", {100, 200}, false, {200, 100}, {{100, 5, 1}, {100, 45, 1}, {100, 55, 2}, {100, 95, 2}}},
        // 100x100 in 50x50: the whole image, scaled.
        {"square", {100, 100}, true, {50, 50}, {{5, 25, 0}, {20, 25, 1}, {30, 25, 2}, {45, 25, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto original = bandedImage(c.image, c.vertical);
        auto view = ImageView::withImage(original);
        view->setFrame({0, 0, c.view.width, c.view.height});
        aspectFill(view);
        EXPECT_EQ(view->image(), original);  // installed only when the main queue runs
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return view->image() != original; }));
        const auto& result = *view->image();
        EXPECT_EQ(result.size(), c.view);
        EXPECT_EQ(result.pixelsWide(), static_cast<int>(c.view.width));
        for (const auto& s : c.samples)
            expectColour(result, s.x, s.y, kBands[s.band], "pixel " + std::to_string(s.x) + "," + std::to_string(s.y));

        // Again: the image has the view's proportions now, so the crop is all of it.
        auto first = view->image();
        aspectFill(view);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return view->image() != first; }));
        for (const auto& s : c.samples) expectColour(*view->image(), s.x, s.y, kBands[s.band], "second pass");
    }
}

TEST_F(AspectFillTest, NothingToFillLeavesTheViewUntouched) {
    struct Case {
        const char* what;
        ImagePtr image;
        Rect frame;
    };
    auto sized = bandedImage({40, 20}, true);
    auto zeroHigh = Image::empty();
    zeroHigh->setSize({40, 0});
    const Case cases[] = {
        {"no image", nullptr, {0, 0, 50, 50}},
        {"zero-width view", sized, {0, 0, 0, 50}},
        {"zero-height image", zeroHigh, {0, 0, 50, 50}},
        {"image without a bitmap", Image::empty(), {0, 0, 50, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto view = ImageView::withImage(c.image);
        view->setFrame(c.frame);
        aspectFill(view);
        RunLoop::main().runPending();
        EXPECT_EQ(view->image(), c.image);
    }
    aspectFill(nullptr);
}

TEST_F(AspectFillTest, ViewDestroyedBeforeTheResultArrivesIsNotKeptAlive) {
    auto view = ImageView::withImage(bandedImage({200, 100}, true));
    view->setFrame({0, 0, 100, 100});
    std::weak_ptr<ImageView> weak = view;
    aspectFill(view);
    view.reset();
    EXPECT_TRUE(weak.expired());
    // A later fill of another view still arrives, and nothing reaches the one that went.
    auto other = ImageView::withImage(bandedImage({200, 100}, true));
    other->setFrame({0, 0, 100, 100});
    auto before = other->image();
    aspectFill(other);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return other->image() != before; }));
}

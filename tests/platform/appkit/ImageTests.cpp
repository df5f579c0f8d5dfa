// Images from missing or non-PNG files are absent.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

TEST_F(Toolkit, ImagesFromMissingOrNonPngFilesAreAbsent) {
    EXPECT_EQ(Image::contentsOfFile(home / "missing.png"), nullptr);
    xqtest::writeFile(home / "fake.png", "not a png at all");
    EXPECT_EQ(Image::contentsOfFile(home / "fake.png"), nullptr);
    auto drawn = Image::drawn({4, 4}, 1, [](GraphicsContext& g) { g.fillRect({0, 0, 4, 4}, Color::red()); });
    // The 4 × 4 pixel image is saved under an @2x name and reads back as 2 × 2, so that suffix
    // halves the reported size.
    ASSERT_TRUE(drawn->writePNG(home / "red@2x.png"));
    auto read = Image::contentsOfFile(home / "red@2x.png");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->size(), (Size{2, 2}));
    // Zero or negative sizes give an empty image, not a null pointer.
    EXPECT_TRUE(Image::withSize({0, 10})->isEmpty());
    EXPECT_TRUE(Image::withSize({-1, -1})->isEmpty());
    auto view = ImageView::withImage(nullptr);
    // An image view with no image still renders, producing an empty image.
    EXPECT_TRUE(Renderer::imageOfView(view)->isEmpty());
}

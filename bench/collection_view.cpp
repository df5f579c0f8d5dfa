// Layout and rendering of a 200-item collection view (the wrapper over a vertical flow layout, ten
// columns of captioned tiles) to a PNG file, beside a baseline that paints the same grid of tiles and
// captions directly with Cairo and Pango and writes it.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "XQKit/ViewExtension.h"
#include "XQKit/XQCollectionView.h"
#include "platform/appkit/Renderer.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"

using namespace platform;

namespace {

// The process id in the name keeps the files of runs at the same time apart.
const std::string kPath = "/tmp/xq-bench-collection-" + std::to_string(getpid()) + ".png";
constexpr long kItems = 200;
constexpr int kColumns = 10;
// Ten columns fit the width: 8 + 10 × 90 + 9 × 8 + 8 = 988 ≤ 1000, and 20 rows fit the height: 8 +
// 20 × 28 + 19 × 8 + 8 = 728 ≤ 740.
constexpr double kWidth = 1000, kHeight = 740;
constexpr double kInset = 8, kGap = 8, kItemW = 90, kItemH = 28;

// Captions are 1-based: item 0 reads "Item 1".
std::string caption(long i) { return "Item " + std::to_string(i + 1); }

void BM_CollectionView200_LayoutAndRender(benchmark::State& state) {
    auto window = Window::make({0, 0, kWidth, kHeight}, WindowStyleMask::Titled | WindowStyleMask::FullSizeContentView);
    auto flow = std::make_shared<CollectionViewFlowLayout>();
    flow->itemSize = {kItemW, kItemH};
    flow->minimumInteritemSpacing = kGap;
    flow->minimumLineSpacing = kGap;
    flow->sectionInset = {kInset, kInset, kInset, kInset};
    auto collection = XQKit::XQCollectionView::makeWithLayout(flow);
    collection->setFrame({0, 0, kWidth, kHeight});
    collection->numberOfItemsHandler = [](const auto&, long) { return kItems; };
    // Each item gets a new tile with a pale blue background and its caption label at (6, 5).
    collection->itemHandler = [](const CollectionViewPtr& cv, const IndexPath& path) {
        auto item = cv->makeItem("tile", path);
        auto tile = View::make();
        XQKit::setBgColor(tile, Color::rgb(0.86, 0.9, 0.97));
        auto label = TextField::labelWithString(caption(path.item));
        label->setFrameOrigin({6, 5});
        tile->addSubview(label);
        item->setView(tile);
        return item;
    };
    window->setContentView(collection);
    long shown = 0;
    for (auto _ : state) {
        // Reloading in every iteration puts the building of all 200 items into the time, not only
        // layout and rendering.
        collection->reloadData();
        collection->layoutSubtreeIfNeeded();
        bool ok = Renderer::writePNG(window, kPath, 1.0);
        benchmark::DoNotOptimize(ok);
        // Only the last iteration's count is kept; it is the number of subviews of the inner view.
        shown = static_cast<long>(collection->collectionView->subviews().size());
    }
    // Checked once after the loop, so a wrong count marks the run but does not stop it partway.
    if (shown != kItems) state.SkipWithError("not every item was shown");
    std::remove(kPath.c_str());
}
BENCHMARK(BM_CollectionView200_LayoutAndRender)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CollectionView200_LayoutAndRender_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        // A new surface per iteration, painted light grey, as the window's image would be.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth), int(kHeight));
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
        cairo_paint(cr);
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 13px");
        pango_layout_set_font_description(layout, font);
        for (long i = 0; i < kItems; ++i) {
            // Column is i mod 10 and row is i / 10: i = 23 gives column 3 and row 2, so x = 8 + 3
            // × 98 = 302 and y = 8 + 2 × 36 = 80.
            double x = kInset + double(i % kColumns) * (kItemW + kGap);
            double y = kInset + double(i / kColumns) * (kItemH + kGap);
            cairo_rectangle(cr, x, y, kItemW, kItemH);
            cairo_set_source_rgb(cr, 0.86, 0.9, 0.97);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
            pango_layout_set_text(layout, caption(i).c_str(), -1);
            cairo_move_to(cr, x + 8, y + 5);
            pango_cairo_show_layout(cr, layout);
        }
        pango_font_description_free(font);
        g_object_unref(layout);
        cairo_destroy(cr);
        // The surface outlives the context destroyed above, so it can still be written and is
        // freed after.
        cairo_surface_write_to_png(surface, kPath.c_str());
        cairo_surface_destroy(surface);
    }
    // The PNG from the last iteration is deleted once timing is done.
    std::remove(kPath.c_str());
}
BENCHMARK(BM_CollectionView200_LayoutAndRender_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

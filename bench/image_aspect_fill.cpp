// Aspect fill of a 4000 x 3000 picture into a 600 x 600 image view (cut on a background queue,
// installed on the main queue), beside a baseline that scales and crops the same picture directly
// with Cairo on the calling thread.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include "XQKit/ImageViewExtension.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/foundation/RunLoop.h"

using namespace platform;

namespace {

const Size kPicture{4000, 3000};
const Size kView{600, 600};

ImagePtr picture() {
    static ImagePtr image = Image::drawn(kPicture, 1, [](GraphicsContext& g) {
        for (int i = 0; i < 8; ++i)
            g.fillRect({kPicture.width / 8 * i, 0, kPicture.width / 8, kPicture.height},
                       Color::rgb(i / 8.0, 1 - i / 8.0, 0.5));
    });
    return image;
}

void BM_AspectFill_4000x3000(benchmark::State& state) {
    auto source = picture();
    auto view = ImageView::withImage(source);
    view->setFrame({0, 0, kView.width, kView.height});
    for (auto _ : state) {
        view->setImage(source);
        XQKit::aspectFill(view);
        RunLoop::main().runUntil([&] { return view->image() != source; });
        benchmark::DoNotOptimize(view->image()->pixel(300, 300));
    }
}
BENCHMARK(BM_AspectFill_4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same cut drawn directly: the central 3000 x 3000 part scaled into a 600 x 600 surface.
void BM_AspectFill_4000x3000_Baseline(benchmark::State& state) {
    auto source = picture();
    cairo_surface_t* src = source->surface();
    for (auto _ : state) {
        cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 600);
        cairo_t* cr = cairo_create(out);
        double scale = 600.0 / 3000.0;
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, src, -500, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(out);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(out));
        cairo_surface_destroy(out);
    }
}
BENCHMARK(BM_AspectFill_4000x3000_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

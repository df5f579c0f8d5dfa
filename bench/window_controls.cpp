// Rendering the app-drawn title-bar buttons (a hovered row of three, at scale 2) beside a baseline
// that paints the same discs, outlines and glyphs directly with Cairo; and rendering a scrolling
// label in the middle of its slide beside a baseline that clips and shows the same text with Pango.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <string>

#include "XQKit/XQScrollLabel.h"
#include "XQKit/XQWindowButton.h"
#include "platform/appkit/Renderer.h"
#include "platform/foundation/RunLoop.h"

using namespace platform;
using namespace XQKit;

namespace {

// The same string feeds the scrolling label and the Pango baseline.
const std::string kText = "Torvane archive of the summer holidays 2026 (final).zip";

void BM_WindowButtonsRender(benchmark::State& state) {
    auto row = XQWindowOperateView::make(
        {XQWindowButtonType::close, XQWindowButtonType::minimize, XQWindowButtonType::fullScreen});
    // Layout runs once, outside the loop, so only rendering is timed.
    row->layoutSubtreeIfNeeded();
    // Every subview is cast to XQWindowButton and set to hover, so each button draws its glyph.
    for (const auto& view : row->subviews()) std::static_pointer_cast<XQWindowButton>(view)->setIsHover(true);
    for (auto _ : state) {
        // Renders the whole row into an image at scale 2.
        auto image = Renderer::imageOfView(row, 2);
        benchmark::DoNotOptimize(image->pixelsWide());
    }
}
BENCHMARK(BM_WindowButtonsRender)->Unit(benchmark::kMicrosecond);

void BM_WindowButtonsRender_Baseline(benchmark::State& state) {
    // Four RGB triples on a 0-255 scale: gradient start, gradient end, outline and glyph; each is
    // divided by 255 for Cairo.
    struct Kind {
        double start[3], end[3], outline[3], glyph[3];
    };
    const Kind kinds[] = {{{255, 95, 86}, {255, 99, 91}, {226, 62, 55}, {118, 52, 51}},
                          {{255, 189, 46}, {255, 197, 47}, {223, 157, 24}, {153, 88, 1}},
                          {{39, 201, 63}, {39, 208, 65}, {46, 176, 60}, {1, 100, 0}}};
    // Buttons 13 pt across with 7.5 pt between them: width 3*13 + 2*7.5 = 54 pt and height 15 pt,
    // so the surface is 108 x 30 pixels at scale 2.
    const double wh = 13, margin = 7.5, width = 3 * wh + 2 * margin, height = 15;
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(width * 2)), 30);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, 2, 2);
        for (int i = 0; i < 3; ++i) {
            const Kind& k = kinds[i];
            cairo_save(cr);
            // Each button is shifted right by 20.5 pt per index and down (15 - 13) / 2 = 1 pt to
            // centre it vertically.
            cairo_translate(cr, i * (wh + margin), (height - wh) / 2);
            // Radius (13 - 1) / 2 = 6 about the centre 6.5.
            double c = wh / 2, r = (wh - 1) / 2;
            cairo_new_path(cr);
            cairo_arc(cr, c, c, r, 0, 2 * M_PI);
            // The gradient reaches out to half the diagonal of a 12 pt square, about 8.49 pt.
            cairo_pattern_t* p = cairo_pattern_create_radial(c, c, 0, c, c, std::hypot(wh - 1, wh - 1) / 2);
            cairo_pattern_add_color_stop_rgb(p, 0, k.start[0] / 255, k.start[1] / 255, k.start[2] / 255);
            cairo_pattern_add_color_stop_rgb(p, 1, k.end[0] / 255, k.end[1] / 255, k.end[2] / 255);
            cairo_set_source(cr, p);
            // fill_preserve keeps the disc path so the 0.5 pt outline strokes the same circle.
            cairo_fill_preserve(cr);
            cairo_pattern_destroy(p);
            cairo_set_source_rgb(cr, k.outline[0] / 255, k.outline[1] / 255, k.outline[2] / 255);
            cairo_set_line_width(cr, 0.5);
            cairo_stroke(cr);
            cairo_set_source_rgb(cr, k.glyph[0] / 255, k.glyph[1] / 255, k.glyph[2] / 255);
            cairo_set_line_width(cr, 2);
            if (i == 0) {
                // Close glyph: two diagonals from 30% to 70% of the button.
                cairo_move_to(cr, 0.3 * wh, 0.3 * wh), cairo_line_to(cr, 0.7 * wh, 0.7 * wh);
                cairo_move_to(cr, 0.7 * wh, 0.3 * wh), cairo_line_to(cr, 0.3 * wh, 0.7 * wh);
                cairo_stroke(cr);
            } else if (i == 1) {
                // The minimise bar is drawn without antialiasing, and the default is put back
                // before the next button.
                cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
                cairo_move_to(cr, 0.25 * wh, 0.5 * wh), cairo_line_to(cr, 0.75 * wh, 0.5 * wh);
                cairo_stroke(cr);
                cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
            } else {
                // Full-screen glyph: two filled triangles in opposite corners.
                cairo_move_to(cr, 0.25 * wh, 0.25 * wh), cairo_line_to(cr, 0.25 * wh, wh * 2 / 3);
                cairo_line_to(cr, wh * 2 / 3, 0.25 * wh), cairo_close_path(cr);
                cairo_move_to(cr, 0.75 * wh, 0.75 * wh), cairo_line_to(cr, 0.75 * wh, wh / 3);
                cairo_line_to(cr, wh / 3, 0.75 * wh), cairo_close_path(cr);
                cairo_fill(cr);
            }
            cairo_restore(cr);
        }
        cairo_destroy(cr);
        // The flush completes pending drawing before the pixel data is read.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
    }
}
BENCHMARK(BM_WindowButtonsRender_Baseline)->Unit(benchmark::kMicrosecond);

void BM_ScrollLabelRender(benchmark::State& state) {
    // A manual clock lets the slide be moved by hand instead of by real time; the real clock is
    // restored after the loop.
    RunLoop::main().setClock(std::make_shared<ManualClock>());
    auto label = View::make<XQScrollLabel>(Rect{0, 0, 220, 22});
    label->setStringValue(kText);
    label->layoutSubtreeIfNeeded();
    // Pointer entry starts the slide, and advancing the clock one second moves it partway along.
    label->mouseEntered(nullptr);
    RunLoop::main().advanceBy(1.0);
    for (auto _ : state) {
        auto image = Renderer::imageOfView(label, 2);
        benchmark::DoNotOptimize(image->pixelsWide());
    }
    RunLoop::main().setClock(nullptr);
}
BENCHMARK(BM_ScrollLabelRender)->Unit(benchmark::kMicrosecond);

void BM_ScrollLabelRender_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        // 440 x 44 pixels is the 220 x 22 label at scale 2. The clip keeps drawing inside those
        // bounds.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 440, 44);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, 2, 2);
        cairo_rectangle(cr, 0, 0, 220, 22);
        cairo_clip(cr);
        PangoLayout* layout = pango_cairo_create_layout(cr);
        // A font, layout and surface are created and freed every iteration.
        PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 13px");
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, kText.c_str(), -1);
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Starting 40 pt to the left stands in for a text offset partway through a slide.
        cairo_move_to(cr, -40, 2);
        pango_cairo_show_layout(cr, layout);
        pango_font_description_free(font);
        g_object_unref(layout);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
    }
}
BENCHMARK(BM_ScrollLabelRender_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

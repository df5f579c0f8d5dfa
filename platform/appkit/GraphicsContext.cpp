/*
 * Wraps a Cairo context for one render pass and converts the view's coordinates to Cairo's y-down
 * device space. Contexts form a per-thread stack: each constructor becomes the current context and
 * remembers the previous one, and the destructor restores it, so contexts on a thread must end in
 * reverse order of creation. Drawing calls map geometry through toDevice, set a source colour
 * resolved in the context's appearance and issue Cairo fill, stroke, text or image operations.
 * Saves are counted so that those still open are undone when the context ends.
 */
#include "platform/appkit/GraphicsContext.h"

#include <cmath>

#include "platform/appkit/Image.h"
#include "platform/appkit/detail/Drawing.h"

namespace platform {

// Applies the font and layout options to a Pango layout; drawText relies on it to lay out text
// with the given options.
void configureLayout(PangoLayout* layout, const std::string& text, const FontPtr& font,
                     const TextLayoutOptions& options);

namespace {
// Per thread, so render passes on different threads each see only their own innermost context.
thread_local GraphicsContext* currentContext = nullptr;
}

GraphicsContext::GraphicsContext(cairo_t* cr, double height, bool flipped, AppearancePtr appearance)
    : cr_(cr), height_(height), flipped_(flipped), appearance_(std::move(appearance)), previous_(currentContext) {
    currentContext = this;
}

GraphicsContext::~GraphicsContext() {
    while (saved_ > 0) restoreGraphicsState();
    currentContext = previous_;
}

GraphicsContext* GraphicsContext::current() { return currentContext; }

Rect GraphicsContext::toDevice(const Rect& r) const {
    // Not flipped: with height 100, a rectangle at y 10 and 20 high has its top at y 30, which
    // becomes device y 70.
    if (flipped_) return {r.minX(), r.minY(), r.width(), r.height()};
    return {r.minX(), height_ - r.maxY(), r.width(), r.height()};
}

void GraphicsContext::setColor(const ColorPtr& color) {
    RGBA c = color ? color->components(appearance_) : RGBA{0, 0, 0, 0};
    cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha);
}

// Any antialias mode other than none counts as on.
bool GraphicsContext::shouldAntialias() const { return cairo_get_antialias(cr_) != CAIRO_ANTIALIAS_NONE; }

void GraphicsContext::setShouldAntialias(bool antialias) {
    cairo_set_antialias(cr_, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void GraphicsContext::saveGraphicsState() {
    cairo_save(cr_);
    ++saved_;
}

void GraphicsContext::restoreGraphicsState() {
    // A restore without a matching save is ignored, so Cairo never gets an unbalanced restore.
    if (saved_ == 0) return;
    cairo_restore(cr_);
    --saved_;
}

void GraphicsContext::fillRect(const Rect& rect, const ColorPtr& color) {
    // A null colour draws nothing here, whereas setColor would paint transparent black.
    if (!color) return;
    Rect d = toDevice(rect);
    setColor(color);
    cairo_rectangle(cr_, d.origin.x, d.origin.y, d.size.width, d.size.height);
    cairo_fill(cr_);
}

void GraphicsContext::addPath(const BezierPath& path) {
    for (const auto& e : path.elements()) {
        switch (e.type) {
            case BezierPath::ElementType::MoveTo: {
                // Each point goes through toDevice so the path flips with the view.
                Point p = toDevice(e.points[0]);
                cairo_move_to(cr_, p.x, p.y);
                break;
            }
            case BezierPath::ElementType::LineTo: {
                Point p = toDevice(e.points[0]);
                cairo_line_to(cr_, p.x, p.y);
                break;
            }
            case BezierPath::ElementType::CurveTo: {
                Point a = toDevice(e.points[0]), b = toDevice(e.points[1]), c = toDevice(e.points[2]);
                cairo_curve_to(cr_, a.x, a.y, b.x, b.y, c.x, c.y);
                break;
            }
            case BezierPath::ElementType::ClosePath: cairo_close_path(cr_); break;
        }
    }
}

void GraphicsContext::fillPath(const BezierPath& path) {
    // Clears any leftover path so only this one is filled.
    cairo_new_path(cr_);
    addPath(path);
    cairo_set_fill_rule(cr_,
                        path.windingRule == WindingRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
}

void GraphicsContext::strokePath(const BezierPath& path) {
    cairo_new_path(cr_);
    addPath(path);
    // A zero or negative line width falls back to 1.
    cairo_set_line_width(cr_, path.lineWidth > 0 ? path.lineWidth : 1.0);
    cairo_stroke(cr_);
}

void GraphicsContext::drawText(const std::string& text, const Rect& rect, const FontPtr& font, const ColorPtr& color,
                               const TextLayoutOptions& options) {
    if (text.empty()) return;
    Rect d = toDevice(rect);
    cairo_save(cr_);
    cairo_rectangle(cr_, d.origin.x, d.origin.y, d.size.width, d.size.height);
    // The clip keeps text that overflows the rectangle from being drawn outside it.
    cairo_clip(cr_);
    PangoLayout* layout = pango_cairo_create_layout(cr_);
    PangoContext* context = pango_layout_get_context(layout);
    // At 72 dpi a font size maps one-to-one to device units.
    pango_cairo_context_set_resolution(context, 72.0);
    // The same metrics as measuring, so a text drawn in its measured size never wraps.
    cairo_font_options_t* fontOptions = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fontOptions, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, fontOptions);
    cairo_font_options_destroy(fontOptions);
    pango_cairo_update_layout(cr_, layout);
    TextLayoutOptions o = options;
    // With no maximum width given, the text wraps to the rectangle's width.
    if (o.maxWidth <= 0) o.maxWidth = d.size.width;
    configureLayout(layout, text, font, o);
    // A null colour draws in the label colour.
    setColor(color ? color : Color::label());
    // The layout starts at the device rectangle's top-left, which is the visual top in both
    // flipped and unflipped views.
    cairo_move_to(cr_, d.origin.x, d.origin.y);
    pango_cairo_show_layout(cr_, layout);
    g_object_unref(layout);
    cairo_restore(cr_);
}

void GraphicsContext::drawImage(const Image& image, const Rect& rect, double opacity, const ColorPtr& tint) {
    if (image.isEmpty() || rect.isEmpty()) return;
    Rect d = toDevice(rect);
    // Scale factors map the image's pixels onto the rectangle; a 32-pixel-wide image in a 16-wide
    // rectangle gives 0.5.
    double sx = d.size.width / image.pixelsWide(), sy = d.size.height / image.pixelsHigh();
    cairo_save(cr_);
    cairo_translate(cr_, d.origin.x, d.origin.y);
    cairo_scale(cr_, sx, sy);
    // A template image with a tint paints the tint through the image's alpha as a mask, ignoring
    // `opacity`; otherwise the image's own colours are painted at `opacity`.
    if (image.isTemplate && tint) {
        setColor(tint);
        cairo_mask_surface(cr_, image.surface(), 0, 0);
    } else {
        cairo_set_source_surface(cr_, image.surface(), 0, 0);
        cairo_paint_with_alpha(cr_, opacity);
    }
    cairo_restore(cr_);
}

}  // namespace platform

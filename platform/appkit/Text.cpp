/*
 * Measures text with Pango on a per-thread context set to 72 dpi with hinting off, so sizes come
 * out in fractional points. configureLayout turns TextLayoutOptions into layout settings.
 * measureText builds a throwaway layout on the thread's context, configures it and reads its
 * logical extents. boundingRect and lineHeight are both built on measureText.
 */
#include "platform/appkit/Text.h"

#include <cmath>

#include "platform/appkit/detail/Drawing.h"

namespace platform {

namespace {

// One measuring context per thread: Pango contexts are not thread-safe, and building one per call
// would dominate the cost of measuring short labels.
PangoContext* measuringContext() {
    // Built on first use in each thread and destroyed at thread exit; the context is released
    // before the font map it was created from.
    thread_local struct Holder {
        PangoFontMap* map = nullptr;
        PangoContext* context = nullptr;
        Holder() {
            map = pango_cairo_font_map_new();
            context = pango_font_map_create_context(map);
            // At 72 dpi one point is one Pango device unit, so extents divided by PANGO_SCALE are
            // points.
            pango_cairo_context_set_resolution(context, 72.0);
            cairo_font_options_t* options = cairo_font_options_create();
            // With metric hinting off, widths and heights are not rounded to whole pixels.
            cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
            cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
            pango_cairo_context_set_font_options(context, options);
            cairo_font_options_destroy(options);
        }
        ~Holder() {
            g_object_unref(context);
            g_object_unref(map);
        }
    } holder;
    return holder.context;
}

}  // namespace

// Shared with the drawing code so that measured and drawn text agree.
void configureLayout(PangoLayout* layout, const std::string& text, const FontPtr& font,
                     const TextLayoutOptions& options) {
    // A null font falls back to the system font at the system size.
    FontPtr f = font ? font : Font::systemFont(Font::systemFontSize());
    PangoFontDescription* description = pango_font_description_from_string(f->pangoDescription().c_str());
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    // Wrapping needs a finite positive width and a mode other than clipping; otherwise the layout
    // has no width and each paragraph stays on one line. Every mode except ByCharWrapping wraps by
    // word, falling back to characters.
    if (options.maxWidth > 0 && std::isfinite(options.maxWidth) && options.lineBreak != LineBreakMode::ByClipping) {
        pango_layout_set_width(layout, static_cast<int>(options.maxWidth * PANGO_SCALE));
        pango_layout_set_wrap(
            layout, options.lineBreak == LineBreakMode::ByCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        // Ellipsizing applies only to a one-line limit; with a higher limit the truncating modes
        // just wrap.
        if (options.maxLines == 1) {
            switch (options.lineBreak) {
                case LineBreakMode::ByTruncatingHead: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_START); break;
                case LineBreakMode::ByTruncatingMiddle:
                    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
                    break;
                case LineBreakMode::ByTruncatingTail: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END); break;
                default: break;
            }
        }
    }
    // Pango reads a negative height as a line count, so maxLines 3 becomes -3.
    if (options.maxLines > 0 && options.maxWidth > 0) pango_layout_set_height(layout, -options.maxLines);
    switch (options.alignment) {
        case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
        case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
        case TextAlignment::Justified: pango_layout_set_justify(layout, TRUE); break;
        // Left and Natural both align left.
        default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    }
}

Size measureText(const std::string& text, const FontPtr& font, const TextLayoutOptions& options) {
    // A new layout is made for each call on this thread's shared context and released before
    // returning.
    PangoLayout* layout = pango_layout_new(measuringContext());
    configureLayout(layout, text, font, options);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    int lines = pango_layout_get_line_count(layout);
    double height = static_cast<double>(logical.height) / PANGO_SCALE;
    if (options.maxLines > 0 && lines > options.maxLines) {
        // Pango's negative height already limits lines for wrapped text; clamp the unwrapped case.
        height = height * options.maxLines / lines;
    }
    Size size{static_cast<double>(logical.width) / PANGO_SCALE, height};
    g_object_unref(layout);
    return size;
}

Rect boundingRect(const std::string& text, const FontPtr& font, Size size) {
    TextLayoutOptions options;
    // A non-finite or non-positive width becomes 0, which measureText treats as no wrapping.
    options.maxWidth = std::isfinite(size.width) && size.width > 0 ? size.width : 0;
    Size s = measureText(text, font, options);
    // The height is capped at the given height, but never below one line: a 5-point box with a
    // 14-point line caps taller text at 14.
    if (std::isfinite(size.height) && size.height > 0)
        s.height = std::min(s.height, std::max(size.height, lineHeight(font)));
    return {0, 0, s.width, s.height};
}

// Empty text still lays out one line, so its height is the font's line height.
double lineHeight(const FontPtr& font) { return measureText("", font).height; }

}  // namespace platform

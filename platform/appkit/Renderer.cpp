/*
 * Draws view and layer trees with Cairo and wraps that drawing into images of views, windows and
 * windows with their children. drawView recurses through subviews and sublayers, and drawLayerTree
 * through sublayers. Before each child, the code translates the Cairo origin to that child's
 * device top-left, so every level draws in local coordinates. A level with partial opacity, a mask
 * or content filters is drawn into a Cairo group first, then composited with its filters, mask and
 * alpha. The public functions scale a Cairo context on an Image surface, draw, then destroy the
 * context and flush the surface.
 */
#include "platform/appkit/Renderer.h"

#include <cmath>

#include "platform/appkit/Button.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/detail/Drawing.h"

namespace platform::Renderer {

namespace {

// With no colour set nothing is filled, so the area stays transparent.
void fillOutline(GraphicsContext& g, const BezierPath& outline, const ColorPtr& color) {
    if (!color) return;
    g.setColor(color);
    g.fillPath(outline);
}

// Borders are drawn inside the outline, as layers draw them.
void strokeBorder(GraphicsContext& g, const BezierPath& outline, const ColorPtr& color, double width) {
    // Writing the test as !(width > 0) rejects a NaN width as well as zero and negative ones.
    if (!color || !(width > 0)) return;
    cairo_t* cr = g.cairo();
    // The save/restore pair scopes the outline clip to this stroke only.
    cairo_save(cr);
    cairo_new_path(cr);
    g.addPath(outline);
    cairo_clip(cr);
    BezierPath wide;
    wide.append(outline);
    // The stroke is centred on the outline and the clip removes its outer half, so doubling the
    // width leaves exactly `width` inside. For example, width 1 strokes 2 wide, and 1 of that
    // remains.
    wide.lineWidth = width * 2;
    g.setColor(color);
    g.strokePath(wide);
    cairo_restore(cr);
}

// Each filter runs in place over the raw pixels of the group's surface. Only image surfaces are
// touched; a pattern of any other kind is left unfiltered.
void applyFilters(cairo_pattern_t* pattern, const std::vector<FilterPtr>& filters) {
    cairo_surface_t* surface = nullptr;
    if (cairo_pattern_get_surface(pattern, &surface) != CAIRO_STATUS_SUCCESS || !surface) return;
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return;
    // Flushing first makes pending Cairo drawing reach memory before the filters read it.
    // mark_dirty below tells Cairo that the bytes were changed outside its own calls.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (const auto& f : filters)
        if (f) f->apply(data, w, h, stride);
    cairo_surface_mark_dirty(surface);
}

// Declared ahead because paintMasked and drawLayerTree call each other.
void drawLayerTree(cairo_t* cr, Layer& layer, bool flipped, const AppearancePtr& appearance);

// Draws the mask layer into a group and uses its opacity to mask what is in `content`.
void paintMasked(cairo_t* cr, cairo_pattern_t* content, Layer& mask, bool flipped, const AppearancePtr& appearance,
                 double parentHeight, double alpha) {
    // The mask tree is drawn into its own group at its frame's device position, and cairo_mask
    // uses only that group's alpha.
    cairo_push_group(cr);
    GraphicsContext g(cr, parentHeight, flipped, appearance);
    Rect d = g.toDevice(mask.frame());
    cairo_translate(cr, d.origin.x, d.origin.y);
    drawLayerTree(cr, mask, flipped, appearance);
    cairo_pattern_t* maskPattern = cairo_pop_group(cr);
    cairo_set_source(cr, content);
    // cairo_mask takes no separate alpha. So with partial opacity, the masked content is first
    // collected in another group and then painted with `alpha`; at full opacity it masks directly.
    if (alpha < 1) {
        cairo_push_group(cr);
        cairo_set_source(cr, content);
        cairo_mask(cr, maskPattern);
        cairo_pattern_t* masked = cairo_pop_group(cr);
        cairo_set_source(cr, masked);
        cairo_paint_with_alpha(cr, alpha);
        cairo_pattern_destroy(masked);
    } else {
        cairo_mask(cr, maskPattern);
    }
    // Both the mask group and the temporary masked group are released here. `content` stays the
    // caller's to destroy.
    cairo_pattern_destroy(maskPattern);
}

// Draws a layer with the origin at its bounds' top-left: background, content, sublayers, then
// border on top.
void drawLayerTree(cairo_t* cr, Layer& layer, bool flipped, const AppearancePtr& appearance) {
    if (layer.isHidden) return;
    Rect b = layer.bounds();
    // An animated presentation value, when there is one, takes the place of the model opacity.
    double opacity = layer.presentationValue("opacity").value_or(layer.opacity);
    // With a group, opacity applies once to the composited subtree rather than to each overlapping
    // piece, and the mask acts on the whole result.
    bool grouped = opacity < 1 || layer.mask;
    if (grouped) cairo_push_group(cr);
    {
        GraphicsContext g(cr, b.height(), flipped, appearance);
        auto outline = layer.outline();
        // This state is restored before the border is drawn, so the masksToBounds clip never cuts
        // the border; strokeBorder sets its own clip.
        cairo_save(cr);
        if (layer.masksToBounds) {
            cairo_new_path(cr);
            g.addPath(*outline);
            cairo_clip(cr);
        }
        fillOutline(g, *outline, layer.backgroundColor);
        layer.drawContent(g);
        for (auto& sub : layer.sublayers()) {
            cairo_save(cr);
            // Sublayers are placed by their presentation frame, which this layer's context
            // converts to device coordinates using its height and flipping.
            Rect d = g.toDevice(sub->presentationFrame());
            cairo_translate(cr, d.origin.x, d.origin.y);
            drawLayerTree(cr, *sub, flipped, appearance);
            cairo_restore(cr);
        }
        cairo_restore(cr);
        strokeBorder(g, *outline, layer.borderColor, layer.borderWidth);
    }
    if (grouped) {
        cairo_pattern_t* content = cairo_pop_group(cr);
        if (layer.mask)
            paintMasked(cr, content, *layer.mask, flipped, appearance, b.height(), opacity);
        else {
            cairo_set_source(cr, content);
            cairo_paint_with_alpha(cr, opacity);
        }
        // The popped group pattern belongs to this function and is released after compositing.
        cairo_pattern_destroy(content);
    }
}

// Draws `view` with the device origin at its bounds' top-left.
void drawView(cairo_t* cr, View& view) {
    // A hidden view returns before any hook runs or its needs-display state is cleared.
    if (view.isHidden()) return;
    // The view may restyle its layer (mask included) just before drawing, so read it afterwards.
    if (view.wantsUpdateLayer()) view.updateLayer();
    // Hooks run in this order: updateLayer (when wanted), viewWillDraw, then the shared hook. All
    // of them run before bounds or layer state are read.
    view.viewWillDraw();
    View::viewWillDrawHook().run(view);
    Rect b = view.bounds();
    Layer* layer = view.wantsLayer() ? view.layer().get() : nullptr;
    // View alpha and layer opacity multiply: alphaValue 0.5 with layer opacity 0.5 paints at 0.25.
    double alpha = view.alphaValue * (layer ? layer->presentationValue("opacity").value_or(layer->opacity) : 1.0);
    // Grouping is needed for partial alpha, for content filters (which work on whole pixels) and
    // for a layer mask.
    bool grouped = alpha < 1 || !view.contentFilters.empty() || (layer && layer->mask);
    AppearancePtr appearance = view.effectiveAppearance();
    bool flipped = view.isFlipped();
    if (grouped) cairo_push_group(cr);
    {
        GraphicsContext g(cr, b.height(), flipped, appearance);
        // Geometry below is in bounds coordinates: move the origin by the bounds origin.
        auto outline = layer ? layer->outline() : BezierPath::rect({0, 0, b.width(), b.height()});
        bool clip = view.clipsToBounds || (layer && layer->masksToBounds);
        cairo_save(cr);
        if (clip) {
            cairo_new_path(cr);
            g.addPath(*outline);
            cairo_clip(cr);
        }
        if (layer) {
            fillOutline(g, *outline, layer->backgroundColor);
            layer->drawContent(g);
        }
        {
            cairo_save(cr);
            // Only view.draw sees bounds coordinates. For bounds origin (5, 10), the translation
            // is (-5, -10) when the view is flipped and (-5, +10) when it is not, because device y
            // runs opposite to unflipped view y.
            cairo_translate(cr, -b.origin.x, flipped ? -b.origin.y : b.origin.y);
            // The whole bounds is passed as the dirty rect.
            view.draw(g, b);
            cairo_restore(cr);
        }
        // Sublayers are drawn after the view's own drawing and before subviews, so subviews appear
        // over them.
        if (layer)
            for (auto& sub : layer->sublayers()) {
                cairo_save(cr);
                Rect d = g.toDevice(sub->presentationFrame());
                cairo_translate(cr, d.origin.x, d.origin.y);
                drawLayerTree(cr, *sub, flipped, appearance);
                cairo_restore(cr);
            }
        // The loop runs over a copy of the subview list, so a subview's drawing hooks may add or
        // remove subviews without upsetting it.
        for (auto& sub : std::vector<ViewPtr>(view.subviews())) {
            if (sub->isHidden()) continue;
            // Subview frames are in this view's bounds coordinates. Offsetting by the bounds
            // origin gives the local rectangle that toDevice expects.
            Rect f = sub->frame().offsetBy(-b.origin.x, -b.origin.y);
            Rect d = g.toDevice(f);
            cairo_save(cr);
            cairo_translate(cr, d.origin.x, d.origin.y);
            drawView(cr, *sub);
            cairo_restore(cr);
        }
        cairo_restore(cr);
        if (layer) strokeBorder(g, *outline, layer->borderColor, layer->borderWidth);
    }
    // Cleared after the whole subtree has been drawn, before compositing.
    view.setNeedsDisplay(false);
    if (grouped) {
        cairo_pattern_t* content = cairo_pop_group(cr);
        // Filters act on the group of the whole subtree, before the mask and alpha are applied.
        applyFilters(content, view.contentFilters);
        if (layer && layer->mask) {
            paintMasked(cr, content, *layer->mask, flipped, appearance, b.height(), alpha);
        } else {
            cairo_set_source(cr, content);
            cairo_paint_with_alpha(cr, alpha);
        }
        cairo_pattern_destroy(content);
    }
}

// Precedence: an explicit positive finite scale, then the window's screen, then the main screen,
// then 1. For example, scale 0 with no screens at all gives 1.
double scaleFor(const std::shared_ptr<Window>& window, double scale) {
    if (scale > 0 && std::isfinite(scale)) return scale;
    if (window)
        if (auto s = window->screen()) return s->backingScaleFactor();
    if (auto s = Screen::main()) return s->backingScaleFactor();
    return 1;
}

}  // namespace

// Nothing is drawn for a null view or an empty image or rect. x and y are scaled separately so
// `rect` fills the image; a 100×50 rect into a 200×100-pixel image scales both axes by 2.
void renderView(const ViewPtr& view, const Rect& rect, Image& image) {
    if (!view || image.isEmpty() || rect.isEmpty()) return;
    cairo_t* cr = cairo_create(image.surface());
    cairo_scale(cr, image.pixelsWide() / rect.width(), image.pixelsHigh() / rect.height());
    Rect b = view.get()->bounds();
    // Move so that `rect` of the view lands at the image's top-left.
    double top = view->isFlipped() ? rect.minY() - b.origin.y : b.origin.y + b.height() - rect.maxY();
    cairo_translate(cr, -(rect.minX() - b.origin.x), -top);
    drawView(cr, *view);
    // The context is destroyed before the flush so that all of its drawing has reached the
    // surface.
    cairo_destroy(cr);
    cairo_surface_flush(image.surface());
}

// Layout runs first so the image takes the view's current bounds: the window's layout when there
// is a window, otherwise the view's own subtree.
ImagePtr imageOfView(const ViewPtr& view, double scale) {
    if (!view) return Image::empty();
    if (auto w = view->window())
        w->layoutIfNeeded();
    else
        view->layoutSubtreeIfNeeded();
    Rect b = view->bounds();
    auto image = Image::withSize(b.size, scaleFor(view->window(), scale));
    renderView(view, b, *image);
    return image;
}

// The background fill uses only the content rect's size; the caller must already have moved the
// origin to the content's top-left.
void drawWindowContent(const WindowPtr& window, cairo_t* cr, bool background) {
    if (!window || !cr) return;
    if (background && window->backgroundColor) {
        Rect content = window->contentRectForFrameRect(window->frame());
        GraphicsContext g(cr, content.height(), false, window->effectiveAppearance());
        g.fillRect({0, 0, content.width(), content.height()}, window->backgroundColor);
    }
    if (auto view = window->contentView()) drawView(cr, *view);
}

ImagePtr imageOfWindow(const WindowPtr& window, double scale) {
    if (!window) return Image::empty();
    // Lays out first so the frame and content positions are current.
    window->layoutIfNeeded();
    Rect frame = window->frame();
    auto image = Image::withSize(frame.size, scaleFor(window, scale));
    // An empty image is returned before any Cairo context is made.
    if (image->isEmpty()) return image;
    cairo_t* cr = cairo_create(image->surface());
    cairo_scale(cr, image->pixelsWide() / frame.width(), image->pixelsHigh() / frame.height());
    AppearancePtr appearance = window->effectiveAppearance();
    GraphicsContext g(cr, frame.height(), false, appearance);
    Rect whole{0, 0, frame.width(), frame.height()};
    bool titled = (window->styleMask() & WindowStyleMask::Titled) != 0;
    // Titled windows get 10-point rounded corners. The clip keeps background, content and title
    // bar all inside them.
    auto outline = BezierPath::roundedRect(whole, titled ? 10 : 0, titled ? 10 : 0);
    cairo_save(cr);
    g.addPath(*outline);
    cairo_clip(cr);
    fillOutline(g, *outline, window->backgroundColor);
    Rect content = window->contentRectForFrameRect(frame);
    // This is the content rect relative to the frame origin, still with y growing upward; toDevice
    // then turns it into a top-left device origin.
    Rect local{content.origin.x - frame.origin.x, content.origin.y - frame.origin.y, content.size.width,
               content.size.height};
    {
        Rect d = g.toDevice(local);
        cairo_save(cr);
        cairo_translate(cr, d.origin.x, d.origin.y);
        // The window background was already filled over the whole outline, so the content drawing
        // skips it.
        drawWindowContent(window, cr, false);
        cairo_restore(cr);
    }
    double titleHeight = window->titlebarHeight();
    if (titled && titleHeight > 0) {
        // In this unflipped context the bar is the top strip: frame height 300 and titlebar height
        // 28 place it from y 272 to 300.
        Rect bar{0, frame.height() - titleHeight, frame.width(), titleHeight};
        if (!window->titlebarAppearsTransparent)
            g.fillRect(bar, appearance && appearance->isDarkFamily() ? Color::white(0.22) : Color::white(0.91));
        if (window->titleVisibility == TitleVisibility::Visible && !window->title.empty()) {
            FontPtr f = Font::boldSystemFont(13);
            Size s = measureText(window->title, f);
            // The title is centred horizontally in the window and vertically within the bar.
            Rect r{(frame.width() - s.width) / 2, bar.minY() + (titleHeight - s.height) / 2, s.width + 1, s.height};
            g.drawText(window->title, r, f, Color::label(), {});
        }
        // One colour for each of the first three button kinds, picked by the kind's enum index;
        // disabled buttons get a translucent grey instead.
        static const ColorPtr colours[] = {Color::rgb(1, 0.37, 0.34), Color::rgb(1, 0.74, 0.18),
                                           Color::rgb(0.16, 0.78, 0.25)};
        for (int i = 0; i < 3; ++i) {
            auto button = window->standardWindowButton(static_cast<WindowButtonKind>(i));
            if (!button || button->isHidden()) continue;
            Rect f = button->frame();
            // A 12-point circle starting at the button's left edge, vertically centred on the
            // button.
            auto dot = BezierPath::oval({f.minX(), f.midY() - 6, 12, 12});
            g.setColor(button->isEnabled() ? colours[i] : Color::white(0.5, 0.4));
            g.fillPath(*dot);
        }
    }
    // Removes the corner clip pushed before the background.
    cairo_restore(cr);
    cairo_destroy(cr);
    cairo_surface_flush(image->surface());
    return image;
}

namespace {

// Walks the tree depth-first, painting each child and then its own children, so deeper windows
// land on top. An invisible child is skipped together with all its descendants.
void paintChildren(cairo_t* cr, const Window& parent, const Rect& root, double scale) {
    for (const auto& child : parent.childWindows()) {
        if (!child->isVisible()) continue;
        auto image = imageOfWindow(child, scale);
        if (!image->isEmpty()) {
            Rect f = child->frame();
            cairo_save(cr);
            // Desktop frames grow upward; the image grows downward from the root's top edge.
            cairo_translate(cr, f.minX() - root.minX(), root.maxY() - f.maxY());
            // The outer context is already scaled to pixels. This scale maps the child's pixels
            // back to points; it is 1/s when the child image was made at the same scale s.
            cairo_scale(cr, f.width() / image->pixelsWide(), f.height() / image->pixelsHigh());
            cairo_set_source_surface(cr, image->surface(), 0, 0);
            // Each child's alphaValue applies to its whole image.
            cairo_paint_with_alpha(cr, child->alphaValue);
            cairo_restore(cr);
        }
        paintChildren(cr, *child, root, scale);
    }
}

}  // namespace

ImagePtr imageOfWindowWithChildren(const WindowPtr& window, double scale) {
    auto image = imageOfWindow(window, scale);
    if (image->isEmpty()) return image;
    Rect frame = window->frame();
    // Pixels per point of the root image. It is passed on so children render at the same density,
    // and it scales this context so paintChildren can work in points.
    double s = image->pixelsWide() / frame.width();
    cairo_t* cr = cairo_create(image->surface());
    cairo_scale(cr, s, s);
    // Children outside the frame are cut off by the image's own bounds.
    paintChildren(cr, *window, frame, s);
    cairo_destroy(cr);
    cairo_surface_flush(image->surface());
    return image;
}

// The result is what the image's writePNG returns.
bool writePNG(const ViewPtr& view, const std::string& path, double scale) {
    auto image = imageOfView(view, scale);
    return image->writePNG(path);
}

bool writePNG(const WindowPtr& window, const std::string& path, double scale) {
    auto image = imageOfWindow(window, scale);
    return image->writePNG(path);
}

}  // namespace platform::Renderer

/*
 * Wraps a Cairo image surface, which it owns and destroys, together with a size in points that may
 * be smaller than its pixel size. Images come from a PNG file (scaled by an @2x or @3x name
 * suffix), as a blank ARGB32 surface, or drawn by a callback through a flipped GraphicsContext.
 * drawInImage composites one image into another using y-up rectangles in points, and pixel reads
 * undo premultiplied alpha.
 */
#include "platform/appkit/Image.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/detail/Drawing.h"

namespace platform {

Image::~Image() {
    if (surface_) cairo_surface_destroy(surface_);
}

// Takes ownership of the surface. A failed surface is destroyed, and the answer is an image with
// no surface rather than null.
ImagePtr Image::fromSurface(cairo_surface_t* surface, Size size) {
    auto image = std::make_shared<Image>();
    if (surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        image->surface_ = surface;
        image->size_ = size;
    } else if (surface) {
        cairo_surface_destroy(surface);
    }
    return image;
}

ImagePtr Image::contentsOfFile(const std::string& path) {
    // Check the signature first: Cairo reports a non-PNG file only after reading it whole.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return nullptr;
    unsigned char signature[8] = {};
    // A file shorter than eight bytes cannot match the signature and is rejected.
    std::size_t read = std::fread(signature, 1, 8, file);
    std::fclose(file);
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (read != 8 || std::memcmp(signature, png, 8) != 0) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    double scale = 1;
    auto dot = path.rfind('.');
    auto stem = path.substr(0, dot == std::string::npos ? path.size() : dot);
    if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) scale = 2;
    if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) scale = 3;
    Size size{cairo_image_surface_get_width(surface) / scale, cairo_image_surface_get_height(surface) / scale};
    auto image = fromSurface(surface, size);
    auto slash = path.rfind('/');
    // The name is the last path component, extension included.
    image->name = slash == std::string::npos ? path : path.substr(slash + 1);
    return image;
}

ImagePtr Image::withSize(Size size, double scale) {
    // Writing !(scale > 0) also rejects a NaN scale.
    if (size.isEmpty() || !std::isfinite(size.width) || !std::isfinite(size.height) || !(scale > 0)) return empty();
    // Sizes round up to whole pixels, at least one: 10.2 points at scale 2 is 20.4 pixels, giving
    // 21.
    int w = std::max(1, static_cast<int>(std::ceil(size.width * scale)));
    int h = std::max(1, static_cast<int>(std::ceil(size.height * scale)));
    // Sides over 32768 pixels answer the empty image instead of allocating.
    if (w > 32768 || h > 32768) return empty();
    return fromSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), size);
}

ImagePtr Image::drawn(Size size, double scale, const std::function<void(GraphicsContext&)>& draw) {
    auto image = withSize(size, scale);
    if (image->isEmpty()) return image;
    cairo_t* cr = cairo_create(image->surface_);
    // Scaling by pixels over points, rather than by `scale`, accounts for the rounding up, so
    // drawing in points covers every pixel (21 / 10.2 in the example above).
    cairo_scale(cr, static_cast<double>(image->pixelsWide()) / size.width,
                static_cast<double>(image->pixelsHigh()) / size.height);
    {
        // Flipped, so the callback draws y-down from the image's top. The inner scope ends the
        // context, which restores its saves and the previous current context, before the Cairo
        // context is destroyed.
        GraphicsContext context(cr, size.height, true, Appearance::applicationEffective());
        draw(context);
    }
    cairo_destroy(cr);
    // Flushing makes the drawing visible to direct reads of the pixel data.
    cairo_surface_flush(image->surface_);
    return image;
}

void Image::drawInImage(Image& target, const Rect& destination, const Rect& source, CompositingOperation operation,
                        double fraction) const {
    // If either image has no surface or any size is not positive, nothing is drawn.
    if (!surface_ || !target.surface_ || size_.width <= 0 || size_.height <= 0 || target.size_.width <= 0 ||
        target.size_.height <= 0 || destination.size.width <= 0 || destination.size.height <= 0 ||
        source.size.width <= 0 || source.size.height <= 0)
        return;
    cairo_t* cr = cairo_create(target.surface_);
    // Target points, y down from the top.
    cairo_scale(cr, target.pixelsWide() / target.size_.width, target.pixelsHigh() / target.size_.height);
    // Rectangles are y-up: with a target 100 points high, a destination at y 10 and 20 high has
    // its top at 70.
    double dy = target.size_.height - destination.origin.y - destination.size.height;
    cairo_rectangle(cr, destination.origin.x, dy, destination.size.width, destination.size.height);
    cairo_clip(cr);
    double sy = size_.height - source.origin.y - source.size.height;
    // Cairo applies these transforms to the source in reverse order, so a point of the source
    // rectangle lands at the matching point of the destination, scaled to fit.
    cairo_translate(cr, destination.origin.x, dy);
    cairo_scale(cr, destination.size.width / source.size.width, destination.size.height / source.size.height);
    cairo_translate(cr, -source.origin.x, -sy);
    // This image's points to its pixels.
    cairo_scale(cr, size_.width / pixelsWide(), size_.height / pixelsHigh());
    cairo_set_source_surface(cr, surface_, 0, 0);
    // Edge pixels repeat outward, so a crop's border is not blended with transparency.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    // GOOD filtering smooths the resampling when the source is scaled.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    switch (operation) {
        case CompositingOperation::Clear: cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR); break;
        case CompositingOperation::Copy: cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE); break;
        case CompositingOperation::SourceOver: cairo_set_operator(cr, CAIRO_OPERATOR_OVER); break;
    }
    // `fraction` multiplies the source's alpha.
    cairo_paint_with_alpha(cr, fraction);
    cairo_destroy(cr);
    cairo_surface_flush(target.surface_);
}

int Image::pixelsWide() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }
int Image::pixelsHigh() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }

std::optional<RGBA> Image::pixel(int x, int y) const {
    if (!surface_ || x < 0 || y < 0 || x >= pixelsWide() || y >= pixelsHigh()) return std::nullopt;
    // Cairo requires a flush before the pixel data is read directly.
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    std::uint32_t v;
    // ARGB32 stores each pixel as a native-endian 32-bit value with alpha in the top byte and
    // premultiplied colour below. Alpha 128 and red 64 give a = 0.502 and red 0.251 / 0.502 = 0.5.
    std::memcpy(&v, data + y * stride + x * 4, 4);
    double a = ((v >> 24) & 0xff) / 255.0;
    auto channel = [&](int shift) { return a > 0 ? ((v >> shift) & 0xff) / 255.0 / a : 0.0; };
    return RGBA{channel(16), channel(8), channel(0), a};
}

bool Image::writePNG(const std::string& path) const {
    // An image without a surface cannot be written and answers false.
    if (!surface_) return false;
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace platform

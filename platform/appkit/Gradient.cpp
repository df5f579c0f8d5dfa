/*
 * Keeps a gradient as colour stops sorted by location and draws it through Cairo patterns. make
 * clamps every location to 0...1 (non-finite ones become 0) and stable-sorts them. Each draw
 * computes the pattern geometry in the view's coordinates, maps its points to device space through
 * the GraphicsContext, adds the stops with colours resolved in the context's appearance, and fills
 * either the rectangle or the given path. interpolated reproduces the same blending in software
 * for a single location.
 */
#include "platform/appkit/Gradient.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/detail/Drawing.h"

namespace platform {

GradientPtr Gradient::make(const std::vector<ColorPtr>& colors) {
    std::vector<Stop> stops;
    for (std::size_t i = 0; i < colors.size(); ++i)
        stops.push_back({colors[i], colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1)});
    return make(std::move(stops));
}

GradientPtr Gradient::make(std::vector<Stop> stops) {
    if (stops.empty()) return nullptr;
    for (auto& s : stops) s.location = std::isfinite(s.location) ? std::clamp(s.location, 0.0, 1.0) : 0.0;
    // A stable sort keeps stops that share a location in the order given, so two colours at the
    // same location make a hard edge.
    std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a.location < b.location; });
    auto gradient = std::make_shared<Gradient>();
    gradient->stops_ = std::move(stops);
    return gradient;
}

RGBA Gradient::interpolated(double location, const AppearancePtr& appearance) const {
    // A stop without a colour counts as transparent black, the same as when drawing.
    auto rgba = [&](const Stop& s) { return s.color ? s.color->components(appearance) : RGBA{0, 0, 0, 0}; };
    if (stops_.empty()) return {0, 0, 0, 0};
    location = std::isfinite(location) ? std::clamp(location, 0.0, 1.0) : 0.0;
    // Below the first stop the first colour holds and past the last stop the last, as the padded
    // Cairo pattern draws them.
    if (location <= stops_.front().location) return rgba(stops_.front());
    for (std::size_t i = 1; i < stops_.size(); ++i) {
        const Stop &a = stops_[i - 1], &b = stops_[i];
        // Finds the first stop at or after the location; the previous one is the other end of the
        // span.
        if (location > b.location) continue;
        double span = b.location - a.location;
        // With stops at 0 (red) and 0.5 (blue), location 0.25 gives t = 0.5, halfway. Two stops at
        // the same location give a zero span and t = 1, the later stop's colour.
        double t = span > 0 ? (location - a.location) / span : 1.0;
        RGBA ca = rgba(a), cb = rgba(b);
        return {ca.red + (cb.red - ca.red) * t, ca.green + (cb.green - ca.green) * t, ca.blue + (cb.blue - ca.blue) * t,
                ca.alpha + (cb.alpha - ca.alpha) * t};
    }
    return rgba(stops_.back());
}

namespace {

void addStops(cairo_pattern_t* pattern, const std::vector<Gradient::Stop>& stops, const AppearancePtr& appearance) {
    for (const auto& s : stops) {
        RGBA c = s.color ? s.color->components(appearance) : RGBA{0, 0, 0, 0};
        cairo_pattern_add_color_stop_rgba(pattern, s.location, c.red, c.green, c.blue, c.alpha);
    }
}

// Fills the current clip (set up by the caller) with `pattern` over `area` in device space.
void paint(GraphicsContext& g, cairo_pattern_t* pattern, const BezierPath* clip, const Rect& area) {
    cairo_t* cr = g.cairo();
    // Save and restore keep the pattern source and fill rule from leaking into the caller's state.
    cairo_save(cr);
    cairo_new_path(cr);
    if (clip) {
        // The path gives the filled shape, converted to device space by addPath; `area` is then
        // unused, since the pattern was already sized to the path's bounds.
        g.addPath(*clip);
        cairo_set_fill_rule(
            cr, clip->windingRule == WindingRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    } else {
        Rect d = g.toDevice(area);
        cairo_rectangle(cr, d.origin.x, d.origin.y, d.size.width, d.size.height);
    }
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_restore(cr);
}

void drawLinear(GraphicsContext& g, const std::vector<Gradient::Stop>& stops, const Rect& r, double angle,
                const BezierPath* clip) {
    if (r.isEmpty() || !std::isfinite(angle)) return;
    // 0 degrees gives dx = 1, dy = 0, a left-to-right line. Because toDevice flips y in an
    // unflipped view, 90 degrees runs bottom to top there.
    double radians = angle * std::numbers::pi / 180.0;
    double dx = std::cos(radians), dy = std::sin(radians);
    // The gradient line runs through the centre, long enough that its perpendiculars at both ends
    // touch the farthest corners: the whole rectangle lies between the first and last colour.
    double half = std::abs(r.width() / 2 * dx) + std::abs(r.height() / 2 * dy);
    Point start = g.toDevice(Point{r.midX() - dx * half, r.midY() - dy * half});
    Point end = g.toDevice(Point{r.midX() + dx * half, r.midY() + dy * half});
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    addStops(pattern, stops, g.appearance());
    paint(g, pattern, clip, r);
    cairo_pattern_destroy(pattern);
}

void drawRadial(GraphicsContext& g, const std::vector<Gradient::Stop>& stops, const Rect& r, Point relative,
                const BezierPath* clip) {
    if (r.isEmpty()) return;
    auto clampUnit = [](double v) { return std::isfinite(v) ? std::clamp(v, -1.0, 1.0) : 0.0; };
    // Each relative coordinate scales half the width or height from the centre; (1, 0) puts the
    // start point at the middle of the right edge.
    Point inner{r.midX() + clampUnit(relative.x) * r.width() / 2, r.midY() + clampUnit(relative.y) * r.height() / 2};
    // Half the diagonal is the distance from the centre to each corner, so the outer circle
    // encloses the whole rectangle.
    double radius = std::hypot(r.width(), r.height()) / 2;
    Point a = g.toDevice(inner), b = g.toDevice(Point{r.midX(), r.midY()});
    cairo_pattern_t* pattern = cairo_pattern_create_radial(a.x, a.y, 0, b.x, b.y, radius);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    addStops(pattern, stops, g.appearance());
    paint(g, pattern, clip, r);
    cairo_pattern_destroy(pattern);
}

// The control-point bounds enclose the curve, so the gradient spans at least the whole painted
// shape.
Rect pathBounds(const BezierPath& path) {
    Rect b = path.controlPointBounds();
    return {b.minX(), b.minY(), b.width(), b.height()};
}

}  // namespace

void Gradient::drawInRect(GraphicsContext& context, const Rect& rect, double angleDegrees) const {
    drawLinear(context, stops_, rect, angleDegrees, nullptr);
}

void Gradient::drawInPath(GraphicsContext& context, const BezierPath& path, double angleDegrees) const {
    // An empty path draws nothing; an empty rectangle is rejected inside drawLinear and drawRadial
    // instead.
    if (path.isEmpty()) return;
    drawLinear(context, stops_, pathBounds(path), angleDegrees, &path);
}

void Gradient::drawInPath(GraphicsContext& context, const BezierPath& path, Point relativeCenter) const {
    if (path.isEmpty()) return;
    drawRadial(context, stops_, pathBounds(path), relativeCenter, &path);
}

void Gradient::drawInRect(GraphicsContext& context, const Rect& rect, Point relativeCenter) const {
    drawRadial(context, stops_, rect, relativeCenter, nullptr);
}

}  // namespace platform

/*
 * Gives views corners traced by a fixed chain of cubic curves. They are applied as a shape-layer
 * mask, and an optional border layer strokes the same path. setSmoothCorner and
 * setSmoothCornerBorder only store radii and layers on the view under association keys and request
 * layout. The first positive call installs process-wide hooks, through which updateSmoothCorner
 * rebuilds the path from the current bounds after each size change, layout and will-draw. The
 * getters read those associations back.
 */
#include "XQKit/SmoothCorner.h"

#include "platform/foundation/ProcessInfo.h"

namespace XQKit {

using platform::BezierPath;
using platform::Point;
using platform::ShapeLayer;
using platform::View;

namespace {

const char kRadiiKey = 0;
const char kMaskLayerKey = 0;
const char kBorderLayerKey = 0;

// Set once and never cleared: after the first positive call the hooks stay on for every view in
// the process.
bool hooksEnabled = false;

void updateSmoothCorner(View& view);

// Every view passes through the rebuild after its own size change, layout and will-draw step; views
// without smooth corners stop at the first check.
void enableHooks() {
    if (hooksEnabled) return;
    hooksEnabled = true;
    View::frameSizeChangeHook().add(updateSmoothCorner);
    View::layoutHook().add(updateSmoothCorner);
    View::viewWillDrawHook().add(updateSmoothCorner);
}

// Null when nothing is stored under `key`.
std::shared_ptr<ShapeLayer> layerIn(const View& view, const char* key) {
    const auto* layer = view.associated<std::shared_ptr<ShapeLayer>>(key);
    return layer ? *layer : nullptr;
}

// All three are needed: a view with only a border and no radii draws nothing, because no mask
// exists.
void updateSmoothCorner(View& view) {
    const auto& layer = view.layer();
    auto mask = layerIn(view, &kMaskLayerKey);
    const auto* radii = view.associated<NSViewMaskCorner>(&kRadiiKey);
    if (!layer || !mask || !radii) return;
    // The frame follows the layer's current bounds, so the path is rebuilt for the new size every
    // pass.
    mask->setFrame(layer->bounds());
    auto path = cornerPath(mask->bounds(), *radii);
    // From 14.0 on, the path is copied into a fresh BezierPath; earlier systems get the
    // curve-reordering conversion in getCGPath.
    if (platform::ProcessInfo::processInfo().isOperatingSystemAtLeast({14, 0, 0})) {
        auto converted = BezierPath::make();
        converted->append(*path);
        mask->path = converted;
    } else {
        mask->path = path->getCGPath();
    }
    // The mask is assigned again on every pass, so it returns even if the layer's mask was
    // replaced elsewhere.
    layer->mask = mask;
    if (auto border = layerIn(view, &kBorderLayerKey)) {
        border->setFrame(layer->bounds());
        // A clear fill leaves only the doubled stroke, of which the inner half shows inside the
        // mask.
        border->fillColor = platform::Color::clear();
        border->path = mask->path;
        // The border is inserted at index 0, beneath the other sublayers, and only when it is not
        // already attached.
        if (border->superlayer() != layer) layer->insertSublayer(border, 0);
    }
}

}  // namespace

// Stored curve points are read as two control points followed by the end point. They are passed
// end point first, the argument order cornerPath uses.
platform::BezierPathPtr NSViewCornerBezierPath::getCGPath() const {
    auto result = BezierPath::make();
    for (const auto& e : elements()) {
        switch (e.type) {
            case ElementType::MoveTo: result->moveTo(e.points[0]); break;
            case ElementType::LineTo: result->lineTo(e.points[0]); break;
            case ElementType::CurveTo: result->curveTo(e.points[2], e.points[0], e.points[1]); break;
            case ElementType::ClosePath: result->close(); break;
        }
    }
    return result;
}

// Traces the corners clockwise from the top edge, top-left, top-right, bottom-right, bottom-left,
// with y growing from the top edge (0) to H. Each straight edge stops k·r short of its corner, and
// three curves follow. Along each axis their offsets add to 1.28195·r (0.77037 + 0.37801 +
// 0.13357). A radius of 0 collapses all the curve points of that corner onto it, giving a square
// corner. Radii are not limited by W or H.
std::shared_ptr<NSViewCornerBezierPath> cornerPath(const platform::Rect& rect, const NSViewMaskCorner& c) {
    auto path = std::make_shared<NSViewCornerBezierPath>();
    const double k = path->coefficient();
    const double W = rect.size.width, H = rect.size.height;
    const double e = c.topLeft, f = c.topRight, g = c.bottomRight, h = c.bottomLeft;

    path->moveTo({k * e, 0});
    path->lineTo({W - k * f, 0});
    {
        const double X = W - k * f;
        Point P{X + 0.77037 * f, 0.13357 * f};
        path->curveTo(P, {X + 0.44576 * f, 0}, {X + 0.6074 * f, 0.04641 * f});
        Point Q{P.x + 0.37801 * f, P.y + 0.37801 * f};
        path->curveTo(Q, {P.x + 0.16296 * f, P.y + 0.08715 * f}, {P.x + 0.290086 * f, P.y + 0.215 * f});
        path->curveTo({Q.x + 0.13357 * f, Q.y + 0.77037 * f}, {Q.x + 0.08715 * f, Q.y + 0.16296 * f},
                      {Q.x + 0.13357 * f, Q.y + 0.32461 * f});
    }
    path->lineTo({W, H - k * g});
    {
        const double Y = H - k * g;
        Point P{W - 0.13357 * g, Y + 0.77037 * g};
        path->curveTo(P, {W, Y + 0.44576 * g}, {W - 0.04641 * g, Y + 0.6074 * g});
        Point Q{P.x - 0.37801 * g, P.y + 0.37801 * g};
        path->curveTo(Q, {P.x - 0.08715 * g, P.y + 0.16296 * g}, {P.x - 0.21505 * g, P.y + 0.290086 * g});
        path->curveTo({Q.x - 0.77037 * g, Q.y + 0.13357 * g}, {Q.x - 0.16296 * g, Q.y + 0.08715 * g},
                      {Q.x - 0.32461 * g, Q.y + 0.13357 * g});
    }
    path->lineTo({k * h, H});
    {
        const double X = k * h;
        Point P{X - 0.77037 * h, H - 0.13357 * h};
        path->curveTo(P, {X - 0.44576 * h, H}, {X - 0.6074 * h, H - 0.04641 * h});
        Point Q{P.x - 0.37801 * h, P.y - 0.37801 * h};
        path->curveTo(Q, {P.x - 0.16296 * h, P.y - 0.08715 * h}, {P.x - 0.290086 * h, P.y - 0.215 * h});
        path->curveTo({Q.x - 0.13357 * h, Q.y - 0.77037 * h}, {Q.x - 0.08715 * h, Q.y - 0.16296 * h},
                      {Q.x - 0.13357 * h, Q.y - 0.32461 * h});
    }
    path->lineTo({0, k * e});
    {
        const double Y = k * e;
        Point P{0.13357 * e, Y - 0.77037 * e};
        path->curveTo(P, {0, Y - 0.44576 * e}, {0.04641 * e, Y - 0.6074 * e});
        Point Q{P.x + 0.37801 * e, P.y - 0.37801 * e};
        path->curveTo(Q, {P.x + 0.08715 * e, P.y - 0.16296 * e}, {P.x + 0.21505 * e, P.y - 0.290086 * e});
        path->curveTo({Q.x + 0.77037 * e, Q.y - 0.13357 * e}, {Q.x + 0.16296 * e, Q.y - 0.08715 * e},
                      {Q.x + 0.32461 * e, Q.y - 0.13357 * e});
    }
    path->close();
    return path;
}

// The same radius is used for all four corners.
void setSmoothCorner(const platform::ViewPtr& view, double radius) {
    setSmoothCorner(view, radius, radius, radius, radius);
}

void setSmoothCorner(const platform::ViewPtr& view, double topLeft, double topRight, double bottomRight,
                     double bottomLeft) {
    if (!view) return;
    // One positive radius is enough. When all four are zero or less, the radii and the mask are
    // dropped and the layer's mask is cleared, but a border layer stays stored.
    if (topLeft > 0 || topRight > 0 || bottomRight > 0 || bottomLeft > 0) {
        enableHooks();
        view->setWantsLayer(true);
        view->setAssociated(&kRadiiKey, NSViewMaskCorner{topLeft, topRight, bottomRight, bottomLeft});
        // An existing mask layer is kept and reused; only the radii are replaced.
        if (!view->hasAssociated(&kMaskLayerKey)) view->setAssociated(&kMaskLayerKey, ShapeLayer::make());
    } else {
        view->removeAssociated(&kRadiiKey);
        view->removeAssociated(&kMaskLayerKey);
        if (view->layer()) view->layer()->mask = nullptr;
    }
    // The layout pass runs the layout hook, which rebuilds the mask with the new radii.
    view->setNeedsLayout(true);
}

void setSmoothCornerBorder(const platform::ViewPtr& view, const platform::ColorPtr& color, double width) {
    if (!view) return;
    if (width > 0) {
        enableHooks();
        view->setWantsLayer(true);
        // An existing border layer is reused, and its width and color are overwritten on every
        // call.
        auto border = layerIn(*view, &kBorderLayerKey);
        if (!border) {
            border = ShapeLayer::make();
            view->setAssociated(&kBorderLayerKey, border);
        }
        // The outer half of the stroke lies outside the mask, so what shows is `width` wide.
        border->lineWidth = width * 2;
        border->strokeColor = color;
    } else {
        // A width of zero or less detaches the border layer from its superlayer before forgetting
        // it.
        if (auto border = layerIn(*view, &kBorderLayerKey)) border->removeFromSuperlayer();
        view->removeAssociated(&kBorderLayerKey);
    }
    view->setNeedsLayout(true);
}

// Absent for a null view or when no radii are stored, including after every radius was set to
// zero.
std::optional<NSViewMaskCorner> smoothCornerRadii(const platform::ViewPtr& view) {
    if (!view) return std::nullopt;
    const auto* radii = view->associated<NSViewMaskCorner>(&kRadiiKey);
    return radii ? std::optional(*radii) : std::nullopt;
}
std::shared_ptr<ShapeLayer> smoothCornerMaskLayer(const platform::ViewPtr& view) {
    return view ? layerIn(*view, &kMaskLayerKey) : nullptr;
}
std::shared_ptr<ShapeLayer> smoothCornerBorderLayer(const platform::ViewPtr& view) {
    return view ? layerIn(*view, &kBorderLayerKey) : nullptr;
}
bool smoothCornerHooksEnabled() { return hooksEnabled; }

}  // namespace XQKit

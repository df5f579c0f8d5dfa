#pragma once

// Continuous-curvature ("smooth") rounded corners for any view, with a radius per corner and an
// optional border along the same outline. The outline is a closed path of straight edges and, per
// corner, three cubic curves whose control points are fixed multiples of the radius; a corner starts
// 1.28195 radii before the geometric corner. It masks the view's layer and is stroked by a border
// layer, and is rebuilt whenever the view changes size, lays out or is about to draw.

#include <memory>

#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/Layer.h"
#include "platform/appkit/View.h"

namespace XQKit {

struct NSViewMaskCorner {
    double topLeft = 0;
    double topRight = 0;
    double bottomRight = 0;
    double bottomLeft = 0;
};

class NSViewCornerBezierPath : public platform::BezierPath {
public:
    NSViewCornerBezierPath() = default;
    // A copy of the path's elements as a new plain path, element by element.
    platform::BezierPathPtr getCGPath() const;
    double coefficient() const { return coeff_; }

private:
    double coeff_ = 1.28195;
};

// The outline for `rect` (its origin taken as (0, 0)) and the four radii. The corner at (0, 0) takes
// `topLeft`, (W, 0) `topRight`, (W, H) `bottomRight`, (0, H) `bottomLeft`.
std::shared_ptr<NSViewCornerBezierPath> cornerPath(const platform::Rect& rect, const NSViewMaskCorner& corners);

void setSmoothCorner(const platform::ViewPtr& view, double radius);
void setSmoothCorner(const platform::ViewPtr& view, double topLeft, double topRight, double bottomRight,
                     double bottomLeft);
void setSmoothCornerBorder(const platform::ViewPtr& view, const platform::ColorPtr& color, double width);

// What a view holds (absent/null when off).
std::optional<NSViewMaskCorner> smoothCornerRadii(const platform::ViewPtr& view);
std::shared_ptr<platform::ShapeLayer> smoothCornerMaskLayer(const platform::ViewPtr& view);
std::shared_ptr<platform::ShapeLayer> smoothCornerBorderLayer(const platform::ViewPtr& view);
// Whether the views' size, layout and will-draw steps have been hooked in this process.
bool smoothCornerHooksEnabled();

}  // namespace XQKit

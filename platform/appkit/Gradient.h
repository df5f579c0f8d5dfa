#pragma once

// Colour gradients: a list of colours at locations between 0 and 1, drawn linearly at an angle across
// a rectangle or a path, or radially from a point inside it out to the circle that encloses its
// bounds. Drawing happens in the current graphics context, in the drawn view's coordinates.

#include <memory>
#include <vector>

#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/Geometry.h"
#include "platform/runtime/Object.h"

namespace platform {

class GraphicsContext;
class Gradient;
using GradientPtr = std::shared_ptr<Gradient>;

class Gradient : public Object {
public:
    struct Stop {
        ColorPtr color;
        double location = 0;
    };

    // The colours spread evenly from 0 to 1 (one colour: a plain fill). Null for no colours.
    static GradientPtr make(const std::vector<ColorPtr>& colors);
    static GradientPtr make(ColorPtr start, ColorPtr end) {
        return make(std::vector<ColorPtr>{std::move(start), std::move(end)});
    }
    // Colours at given locations (clamped to 0...1 and sorted). Null for no stops.
    static GradientPtr make(std::vector<Stop> stops);

    const std::vector<Stop>& stops() const { return stops_; }

    // Linear, from the rectangle's edge at `angleDegrees` (0: left to right, 90: bottom to top in a
    // y-up view) to the opposite edge; the whole rectangle is filled.
    void drawInRect(GraphicsContext& context, const Rect& rect, double angleDegrees) const;
    // The same, clipped to `path` and spanning its bounds.
    void drawInPath(GraphicsContext& context, const BezierPath& path, double angleDegrees) const;
    // Radial, clipped to `path`: the first colour at the start point, the last on the circle around
    // the centre of the path's bounds that encloses them. `relativeCenter` places the start point in
    // the bounds, (-1, -1) to (1, 1); (0, 0) is the centre. Out-of-range values are clamped.
    void drawInPath(GraphicsContext& context, const BezierPath& path, Point relativeCenter) const;
    void drawInRect(GraphicsContext& context, const Rect& rect, Point relativeCenter) const;

    // The colour at `location` (0...1) in the appearance given, as drawing interpolates it.
    RGBA interpolated(double location, const AppearancePtr& appearance = nullptr) const;

private:
    std::vector<Stop> stops_;
};

}  // namespace platform

/*
 * Builds a tree of layers and runs keyed numeric animations on them, timed by the main run loop's
 * clock. Adding an animation records when and in what order it was added and, unless it repeats
 * forever, arms a one-shot timer that marks it finished. The presentation value is then computed
 * on demand from the model value and those records. The drawing overrides and outline turn each
 * layer's properties into paths and calls on a GraphicsContext.
 */
#include "platform/appkit/Layer.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/GraphicsContext.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

Layer::~Layer() {
    // Stops pending finish timers so the run loop does not fire them after the layer is gone;
    // their callbacks hold only a weak reference.
    for (auto& [key, running] : animations_)
        if (running.timer) running.timer->invalidate();
}

void Layer::addSublayer(const LayerPtr& layer) { insertSublayer(layer, sublayers_.size()); }

void Layer::insertSublayer(const LayerPtr& layer, std::size_t index) {
    // Null and the layer itself are ignored.
    if (!layer || layer.get() == this) return;
    // Detaching first keeps a layer in at most one sublayer list. When it is re-inserted into the
    // same parent, the index then counts positions without it.
    layer->removeFromSuperlayer();
    // An index past the end appends; for example, 10 with three sublayers inserts at 3.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->superlayer_ = sharedFromThis<Layer>();
}

void Layer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    // Cleared before the parent check, so a layer whose parent has already been freed still ends
    // up detached.
    superlayer_.reset();
    if (!parent) return;
    auto& list = parent->sublayers_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const LayerPtr& l) { return l.get() == this; }),
               list.end());
}

void Layer::addAnimation(const AnimationPtr& animation, const std::string& key) {
    if (!animation) return;
    // Stops any animation under the same key, with finished false, before the new one takes its
    // place.
    removeAnimation(key);
    // The layer runs a copy, so later changes to the caller's object do not touch it.
    auto copy = std::make_shared<Animation>();
    copy->keyPath = animation->keyPath;
    copy->fromValue = animation->fromValue;
    copy->toValue = animation->toValue;
    copy->duration = animation->duration;
    copy->beginTime = animation->beginTime;
    copy->repeatCount = animation->repeatCount;
    copy->fillMode = animation->fillMode;
    copy->isRemovedOnCompletion = animation->isRemovedOnCompletion;
    copy->timingFunction = animation->timingFunction;
    copy->delegate = animation->delegate;

    Running running;
    running.animation = copy;
    running.addedAt = RunLoop::main().now();
    running.sequence = nextSequence_++;
    // An animation that repeats forever gets no timer and never finishes by itself.
    if (!std::isinf(copy->repeatCount)) {
        // Example: duration 0 (taken as 0.25), beginTime 0.5 and repeatCount 2 give 0.5 + 0.25 × 2
        // = 1.0 s. A repeatCount below 1 runs once.
        double total = std::max(0.0, copy->beginTime) + copy->effectiveDuration() * std::max(1.0f, copy->repeatCount);
        std::weak_ptr<Layer> weak = sharedFromThis<Layer>();
        running.timer = Timer::make(total, false, [weak, key](const std::shared_ptr<Timer>&) {
            if (auto layer = weak.lock()) layer->finish(key);
        });
        RunLoop::main().addTimer(running.timer, RunLoopMode::Common);
    }
    // Stored before the delegate is told, so animationDidStart can already see it through
    // animation(key).
    animations_[key] = running;
    if (copy->delegate) copy->delegate->animationDidStart(copy);
}

void Layer::finish(const std::string& key) {
    auto it = animations_.find(key);
    // Ignores unknown keys and animations already finished.
    if (it == animations_.end() || it->second.finished) return;
    // Holds the animation, because erasing the entry below would otherwise release it before the
    // delegate call.
    auto animation = it->second.animation;
    it->second.finished = true;
    it->second.timer.reset();
    // A kept animation stays in the map marked finished, so presentationValue can still fill it
    // forwards.
    if (animation->isRemovedOnCompletion) animations_.erase(it);
    if (animation->delegate) animation->delegate->animationDidStop(animation, true);
}

AnimationPtr Layer::animation(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : it->second.animation;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, running] : animations_) keys.push_back(key);
    return keys;
}

void Layer::removeAnimation(const std::string& key) {
    auto it = animations_.find(key);
    if (it == animations_.end()) return;
    // Copied before erasing so the timer and animation outlive the map entry.
    Running running = it->second;
    animations_.erase(it);
    if (running.timer) running.timer->invalidate();
    // Finished animations have already been reported by finish, so only a stop before the end is
    // reported here, with finished false.
    if (!running.finished && running.animation->delegate)
        running.animation->delegate->animationDidStop(running.animation, false);
}

void Layer::removeAllAnimations() {
    // Iterates over a copy of the keys, because removeAnimation erases from the map.
    for (const auto& key : animationKeys()) removeAnimation(key);
}

namespace {

// The y of a cubic Bézier timing curve from (0, 0) to (1, 1) at the x of `t`, by bisection (x is
// monotonic for control points inside the unit square).
double cubicTiming(double t, double x1, double y1, double x2, double y2) {
    auto coordinate = [](double s, double a, double b) {
        double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    // Sixty halvings narrow s to within 2^-60 of the parameter whose x is t. Example: for the
    // ease-in-ease-out points, t = 0.5 gives x(0.5) = 0.5 and returns y(0.5) = 0.5.
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 60; ++i) {
        s = (lo + hi) / 2;
        if (coordinate(s, x1, x2) < t)
            lo = s;
        else
            hi = s;
    }
    return coordinate(s, y1, y2);
}

double paced(const std::string& name, double t) {
    if (name == TimingFunctionName::EaseIn) return cubicTiming(t, 0.42, 0, 1, 1);
    if (name == TimingFunctionName::EaseOut) return cubicTiming(t, 0, 0, 0.58, 1);
    if (name == TimingFunctionName::EaseInEaseOut) return cubicTiming(t, 0.42, 0, 0.58, 1);
    if (name == TimingFunctionName::Default) return cubicTiming(t, 0.25, 0.1, 0.25, 1);
    // Linear, empty and unknown names all pace linearly.
    return t;
}

}  // namespace

std::optional<double> Layer::modelValue(const std::string& keyPath) const {
    if (keyPath == "opacity") return opacity;
    if (keyPath == "cornerRadius") return cornerRadius;
    if (keyPath == "borderWidth") return borderWidth;
    if (keyPath == "transform.translation.x") return translation.x;
    if (keyPath == "transform.translation.y") return translation.y;
    return std::nullopt;
}

std::optional<double> Layer::presentationValue(const std::string& keyPath) const {
    auto value = modelValue(keyPath);
    // Key paths without a model value return absent without looking at animations.
    if (!value) return value;
    std::vector<const Running*> order;
    for (const auto& [key, running] : animations_)
        if (running.animation->keyPath == keyPath) order.push_back(&running);
    // The map is ordered by key, so sorting by sequence restores the order in which animations
    // were added.
    std::sort(order.begin(), order.end(), [](const Running* a, const Running* b) { return a->sequence < b->sequence; });
    double now = RunLoop::main().now();
    for (const Running* running : order) {
        const Animation& a = *running->animation;
        double duration = a.effectiveDuration();
        // Time since the animation's delayed start; a negative value means it has not begun yet.
        double local = now - running->addedAt - std::max(0.0, a.beginTime);
        // A repeatCount of 0 counts as one run.
        double repeats = std::max(1.0, double(a.repeatCount));
        double progress;
        if (local < 0) {
            if (a.fillMode != FillMode::Backwards && a.fillMode != FillMode::Both) continue;
            progress = 0;
        } else if (!std::isinf(repeats) && (running->finished || local >= duration * repeats)) {
            if (a.fillMode != FillMode::Forwards && a.fillMode != FillMode::Both) continue;
            progress = 1;
        } else {
            // Example: duration 1, repeatCount 3 and local 2.25 give progress 0.25 in the third
            // run.
            progress = std::fmod(local, duration) / duration;
        }
        // An absent endpoint takes the value accumulated so far, so each animation builds on those
        // added before it. Example: opacity 1 with fromValue 0, no toValue and linear progress 0.5
        // gives 0.5.
        double from = a.fromValue.doubleValue().value_or(*value);
        double to = a.toValue.doubleValue().value_or(*value);
        value = from + (to - from) * paced(a.timingFunction, progress);
    }
    return value;
}

Rect Layer::presentationFrame() const {
    double dx = presentationValue("transform.translation.x").value_or(0);
    double dy = presentationValue("transform.translation.y").value_or(0);
    return frame_.offsetBy(dx, dy);
}

void Layer::drawContent(GraphicsContext& context) {
    if (contents) context.drawImage(*contents, bounds());
}

BezierPathPtr Layer::outline() const {
    auto holder = BezierPath::make();
    BezierPath& path = *holder;
    Rect b = bounds();
    // The radius is clamped to half the shorter side; for example, 100 by 40 with cornerRadius 30
    // draws radius 20.
    double r = std::clamp(cornerRadius, 0.0, std::min(b.width(), b.height()) / 2);
    // Written as !(r > 0) so a radius of zero or below falls back to a plain rectangle.
    if (!(r > 0)) {
        path.appendRect(b);
        return holder;
    }
    // The control-point distance, as a fraction of the radius, for a cubic Bézier that
    // approximates a quarter circle.
    const double k = 0.5522847498;
    // Corners left out of maskedCorners get radius 0, so their curve is skipped and the edges meet
    // sharply.
    auto rounded = [&](unsigned corner) { return (maskedCorners & corner) ? r : 0.0; };
    double x0 = b.minX(), y0 = b.minY(), x1 = b.maxX(), y1 = b.maxY();
    double rA = rounded(CornerMask::MinXMinY), rB = rounded(CornerMask::MaxXMinY);
    double rC = rounded(CornerMask::MaxXMaxY), rD = rounded(CornerMask::MinXMaxY);
    // Traces the bottom edge left to right, then the right, top and left edges, curving into each
    // rounded corner with control points k·r from the corner along both edges.
    path.moveTo({x0 + rA, y0});
    path.lineTo({x1 - rB, y0});
    if (rB > 0) path.curveTo({x1, y0 + rB}, {x1 - rB + rB * k, y0}, {x1, y0 + rB - rB * k});
    path.lineTo({x1, y1 - rC});
    if (rC > 0) path.curveTo({x1 - rC, y1}, {x1, y1 - rC + rC * k}, {x1 - rC + rC * k, y1});
    path.lineTo({x0 + rD, y1});
    if (rD > 0) path.curveTo({x0, y1 - rD}, {x0 + rD - rD * k, y1}, {x0, y1 - rD + rD * k});
    path.lineTo({x0, y0 + rA});
    if (rA > 0) path.curveTo({x0 + rA, y0}, {x0, y0 + rA - rA * k}, {x0 + rA - rA * k, y0});
    path.close();
    return holder;
}

void ShapeLayer::drawContent(GraphicsContext& context) {
    Layer::drawContent(context);
    if (!path) return;
    // A local copy, so setting the winding rule and line width does not alter the shared path.
    BezierPath p;
    p.append(*path);
    p.windingRule = fillRule;
    p.lineWidth = lineWidth;
    // Fill goes before stroke so the stroke lies on top.
    if (fillColor) {
        context.setColor(fillColor);
        context.fillPath(p);
    }
    if (strokeColor && lineWidth > 0) {
        context.setColor(strokeColor);
        context.strokePath(p);
    }
}

void TextLayer::drawContent(GraphicsContext& context) {
    Layer::drawContent(context);
    if (!string || string->empty()) return;
    TextLayoutOptions options;
    options.alignment = alignmentMode;
    if (!isWrapped) {
        options.maxLines = 1;
        // Unwrapped text is held to one line; "none" or any unknown mode clips instead of
        // truncating.
        options.lineBreak = truncationMode == TruncationMode::Start    ? LineBreakMode::ByTruncatingHead
                            : truncationMode == TruncationMode::End    ? LineBreakMode::ByTruncatingTail
                            : truncationMode == TruncationMode::Middle ? LineBreakMode::ByTruncatingMiddle
                                                                       : LineBreakMode::ByClipping;
    }
    // Only the family and weight of `font` are used; the size always comes from fontSize.
    FontPtr f = font ? Font::named(font->familyName(), fontSize, font->weight()) : Font::systemFont(fontSize);
    Rect b = bounds();
    // Text is laid out from the top of the layer whichever way its y axis runs.
    context.drawText(*string, b, f, foregroundColor, options);
}

}  // namespace platform

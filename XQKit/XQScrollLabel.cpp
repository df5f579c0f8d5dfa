/*
 * A one-line label drawn by a text layer. When the text is wider than the view and the pointer is
 * over it, the text slides left, rests, slides back, and repeats until the pointer leaves.
 * `layout` measures the text and sets the frames and the pass duration, and `mouseEntered` starts
 * the first pass. Each finished pass schedules the opposite one through `Pacer` after a
 * half-second rest. A generation counter, bumped on every start, stop and clearing of the text,
 * turns stale animation callbacks and delayed passes into no-ops.
 */
#include "XQKit/XQScrollLabel.h"

#include <cmath>

#include "XQKit/ViewExtension.h"
#include "platform/appkit/Screen.h"
#include "platform/foundation/Dispatch.h"

using namespace platform;

namespace XQKit {

namespace {
const std::string kScroll = "scroll";
const std::string kReverseScroll = "reverseScroll";
const std::string kTranslationX = "transform.translation.x";
// The rest between passes, in seconds.
constexpr double kRest = 0.5;
}  // namespace

// Reports the end of one pass to the label without keeping it alive (the layer keeps its
// animations' delegates, and the label keeps the layer).
class XQScrollLabel::Pacer : public AnimationDelegate {
public:
    Pacer(std::weak_ptr<XQScrollLabel> label, unsigned generation, std::string key)
        : label_(std::move(label)), generation_(generation), key_(std::move(key)) {}
    void animationDidStop(const AnimationPtr&, bool finished) override {
        // The generation and key travel with the animation, so `passStopped` can tell which pass
        // ended and whether it is still current.
        if (auto label = label_.lock()) label->passStopped(generation_, key_, finished);
    }

private:
    std::weak_ptr<XQScrollLabel> label_;
    unsigned generation_;
    std::string key_;
};

void XQScrollLabel::didCreate() {
    View::didCreate();
    setWantsLayer(true);
    // Clipping hides the part of the text that has slid outside the view.
    layer()->masksToBounds = true;
    layer()->addSublayer(textLayer());
}

const std::shared_ptr<TextLayer>& XQScrollLabel::textLayer() {
    if (!textLayer_) {
        textLayer_ = TextLayer::make();
        textLayer_->truncationMode = TruncationMode::Middle;
        textLayer_->isWrapped = false;
        textLayer_->font = Font::systemFont(13);
        textLayer_->fontSize = 13;
        auto screen = Screen::main();
        // Uses the main screen's scale, or 1 when there is no screen.
        textLayer_->contentsScale = screen ? screen->backingScaleFactor() : 1.0;
        textLayer_->foregroundColor = nullptr;
    }
    return textLayer_;
}

const std::optional<std::string>& XQScrollLabel::stringValue() const { return stringValue_; }

void XQScrollLabel::setStringValue(const std::optional<std::string>& text) {
    auto& layer = textLayer();
    stringValue_ = text;
    layer->string = text;
    if (text) {
        FontPtr f = font();
        Rect r = boundingRect(*text, f, Size{0, 0});
        // Rounded up, for example 120.3 by 15.2 becomes 121 by 16.
        textSize_ = {std::ceil(r.width()), std::ceil(r.height())};
    } else {
        // Clearing the text bumps the generation, so a pass in flight or a pending rest does
        // nothing.
        ++generation_;
        textSize_ = {};
        scrollOriginFrame_ = originFrame_ = {};
        canScroll_ = false;
        animationDuration_ = 0;
        layer->removeAllAnimations();
    }
    setNeedsLayout(true);
}

FontPtr XQScrollLabel::font() const {
    const auto& layer = textLayer_;
    if (!layer || !layer->font) return Font::systemFont(13);
    // Rebuilt from the layer's own `fontSize`, which `setFont` keeps in step with the font.
    return Font::named(layer->font->familyName(), layer->fontSize, layer->font->weight());
}

void XQScrollLabel::setFont(const FontPtr& font) {
    if (!font) return;
    auto& layer = textLayer();
    layer->font = font;
    layer->fontSize = font->pointSize();
    // Re-measures the current text in the new font.
    setStringValue(stringValue_);
}

ColorPtr XQScrollLabel::textColor() const { return textLayer_ ? textLayer_->foregroundColor : nullptr; }

void XQScrollLabel::setTextColor(const ColorPtr& color) {
    textLayer()->foregroundColor = color;
    setNeedsDisplay(true);
}

LineBreakMode XQScrollLabel::lineBreakMode() const {
    // Any other layer mode reads as middle.
    const std::string mode = textLayer_ ? textLayer_->truncationMode : TruncationMode::Middle;
    if (mode == TruncationMode::Start) return LineBreakMode::ByTruncatingHead;
    if (mode == TruncationMode::End) return LineBreakMode::ByTruncatingTail;
    return LineBreakMode::ByTruncatingMiddle;
}

void XQScrollLabel::setLineBreakMode(LineBreakMode mode) {
    auto& layer = textLayer();
    switch (mode) {
        case LineBreakMode::ByTruncatingHead: layer->truncationMode = TruncationMode::Start; break;
        case LineBreakMode::ByTruncatingTail: layer->truncationMode = TruncationMode::End; break;
        case LineBreakMode::ByTruncatingMiddle: layer->truncationMode = TruncationMode::Middle; break;
        default: return;
    }
    setNeedsDisplay(true);
}

void XQScrollLabel::setSpeed(unsigned speed) {
    // Zero becomes 40, so the duration never divides by zero.
    speed_ = speed == 0 ? 40 : speed;
    setNeedsLayout(true);
}

Size XQScrollLabel::sizeToFit() {
    // Keeps the origin; the size is zero before any text is set.
    setFrame({frame().origin, textSize_});
    setNeedsLayout(true);
    return textSize_;
}

void XQScrollLabel::layout() {
    View::layout();
    auto self = sharedFromThis<XQScrollLabel>();
    auto& layer = textLayer();
    if (!stringValue_) {
        layer->setFrame({});
        removeAllTrackingAreas(self);
        return;
    }
    double W = bounds().width(), H = bounds().height();
    double tw = textSize_.width, th = textSize_.height;
    double y = (H - th) * 0.5;
    // `originFrame_` spans the view and is the resting frame. `scrollOriginFrame_` spans the whole
    // text and is the frame that slides.
    originFrame_ = {0, y, W, th};
    layer->setFrame(originFrame_);
    scrollOriginFrame_ = {0, y, tw, th};
    canScroll_ = tw > W;
    // Example: W 100, text 180, speed 40 gives `canScroll_` true and (180 - 100) / 40 = 2 seconds
    // per pass.
    animationDuration_ = (tw - W) / speed_;
    removeAllTrackingAreas(self);
    // Tracking is rebuilt on every layout, so it follows the current bounds.
    addMouseTracking(self);
}

void XQScrollLabel::startPass(const std::string& key) {
    auto& layer = textLayer();
    auto pass = Animation::make(kTranslationX);
    // For "scroll" the target is W - text width, negative, so the text's end meets the right edge
    // (-80 in the example above). The reverse pass returns to 0.
    pass->toValue = key == kScroll ? bounds().width() - layer->frame().width() : 0.0;
    pass->timingFunction = TimingFunctionName::Linear;
    pass->duration = animationDuration_;
    // The finished pass keeps holding its end position until the layer's animations are removed.
    pass->isRemovedOnCompletion = false;
    pass->fillMode = FillMode::Forwards;
    pass->delegate = std::make_shared<Pacer>(sharedFromThis<XQScrollLabel>(), generation_, key);
    layer->addAnimation(pass, key);
}

void XQScrollLabel::stopScrolling() {
    auto& layer = textLayer();
    layer->setFrame(originFrame_);
    layer->removeAllAnimations();
}

void XQScrollLabel::passStopped(unsigned generation, const std::string& key, bool finished) {
    // A callback from an older generation is ignored.
    if (generation != generation_) return;
    if (!finished) {
        // An interrupted pass ends the slide, and the bump also cancels a pending rest.
        ++generation_;
        stopScrolling();
        return;
    }
    // Back at the start, both held passes are removed so they do not pile up on the layer.
    if (key == kReverseScroll) textLayer()->removeAllAnimations();
    std::weak_ptr<XQScrollLabel> weak = sharedFromThis<XQScrollLabel>();
    std::string next = key == kScroll ? kReverseScroll : kScroll;
    // The next pass starts after the rest. The label is held weakly, so it may go away in the
    // meantime.
    dispatch::main().asyncAfter(kRest, [weak, generation, next] {
        auto label = weak.lock();
        // The pointer left, or the text changed, during the rest: the slide is over.
        if (!label || label->generation_ != generation) return;
        label->startPass(next);
    });
}

void XQScrollLabel::mouseEntered(const EventPtr&) {
    if (!canScroll_ || !isScrollEnable) return;
    ++generation_;
    auto& layer = textLayer();
    // The text-wide frame is set before sliding, so the whole text can pass through the view.
    layer->setFrame(scrollOriginFrame_);
    layer->removeAllAnimations();
    startPass(kScroll);
}

void XQScrollLabel::mouseExited(const EventPtr&) {
    if (!canScroll_ || !isScrollEnable) return;
    ++generation_;
    stopScrolling();
}

void XQScrollLabel::mouseDown(const EventPtr& event) {
    View::mouseDown(event);
    // The handler runs after the base class has handled the click, and it gets the label.
    if (clickHandler) clickHandler(sharedFromThis<XQScrollLabel>());
}

}  // namespace XQKit

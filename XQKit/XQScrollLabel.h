#pragma once

// A one-line label that, while the pointer rests on it, slides a text too long for it back and
// forth: to its end, a rest of half a second, back to its start, another rest, and again, at `speed`
// points per second. The text is drawn by a text layer inside the label's clipping layer; the slide
// is a pair of layer animations of its horizontal translation, timed on the run loop's clock.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Layer.h"
#include "platform/appkit/Text.h"
#include "platform/appkit/View.h"

namespace XQKit {

class XQScrollLabel;
using XQScrollLabelPtr = std::shared_ptr<XQScrollLabel>;

class XQScrollLabel : public platform::View {
public:
    using ClickHandler = std::function<void(const XQScrollLabelPtr&)>;

    const std::optional<std::string>& stringValue() const;
    // Measures the text (no text: everything back to zero and any slide stopped) and asks for layout.
    void setStringValue(const std::optional<std::string>& text);
    platform::FontPtr font() const;
    // The text layer's font and size; the text is measured again. Null keeps the current font.
    void setFont(const platform::FontPtr& font);
    platform::ColorPtr textColor() const;
    // Null: the platform's label colour.
    void setTextColor(const platform::ColorPtr& color);
    // Head, tail and middle truncation map onto the layer; other modes are ignored.
    platform::LineBreakMode lineBreakMode() const;
    void setLineBreakMode(platform::LineBreakMode mode);
    bool isScrollEnable = true;
    unsigned speed() const { return speed_; }
    // 0 stores 40. Asks for layout.
    void setSpeed(unsigned speed);
    ClickHandler clickHandler;
    // The measured text, rounded up to whole points.
    platform::Size textSize() const { return textSize_; }
    // Takes `textSize` as its size (keeping its origin) and answers it.
    platform::Size sizeToFit();

    // The layer the text is drawn in (made on first use).
    const std::shared_ptr<platform::TextLayer>& textLayer();
    // What the last layout worked out: whether hovering slides, and how long one pass takes.
    bool canScroll() const { return canScroll_; }
    double animationDuration() const { return animationDuration_; }
    platform::Rect scrollOriginFrame() const { return scrollOriginFrame_; }
    platform::Rect originFrame() const { return originFrame_; }

    void didCreate() override;
    void layout() override;
    void mouseEntered(const platform::EventPtr& event) override;
    void mouseExited(const platform::EventPtr& event) override;
    void mouseDown(const platform::EventPtr& event) override;

private:
    class Pacer;
    friend class Pacer;
    void startPass(const std::string& key);
    void stopScrolling();
    void passStopped(unsigned generation, const std::string& key, bool finished);

    std::shared_ptr<platform::TextLayer> textLayer_;
    std::optional<std::string> stringValue_;
    unsigned speed_ = 40;
    platform::Size textSize_;
    bool canScroll_ = false;
    double animationDuration_ = 0;
    platform::Rect scrollOriginFrame_, originFrame_;
    // Moves on with every enter, exit and text change, so that what an earlier slide left scheduled
    // (a stop report, the next pass after a rest) does nothing.
    unsigned generation_ = 0;
};

}  // namespace XQKit

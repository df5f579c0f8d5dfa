#pragma once

// Small plain building blocks: `XQControl`, a flipped control that takes focus on mouse-down and
// sends its action on mouse-up wherever the pointer is released, and `XQFlipView`, a flipped plain
// view with a settable tag.
//
// Main thread only.

#include <memory>

#include "platform/appkit/Control.h"
#include "platform/appkit/View.h"

namespace XQKit {

class XQControl : public platform::Control {
public:
    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }
    bool becomeFirstResponder() override { return true; }
    // While enabled, the window makes the control first responder.
    void mouseDown(const platform::EventPtr& event) override;
    // While enabled and with an action, the application sends the action to the target from the
    // control, inside or outside its bounds.
    void mouseUp(const platform::EventPtr& event) override;
};

class XQFlipView : public platform::View {
public:
    bool isFlipped() const override { return true; }
};

using XQControlPtr = std::shared_ptr<XQControl>;
using XQFlipViewPtr = std::shared_ptr<XQFlipView>;

}  // namespace XQKit

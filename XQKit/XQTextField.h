#pragma once

// A text field whose single line of text stands centred vertically, also while it is being edited:
// `XQTextField` installs an `XQTextFieldCell`, which moves its drawing rectangle (and so the field
// editor) down to the middle of a field taller than the text.
//
// Main thread only.

#include <memory>

#include "platform/appkit/TextField.h"
#include "platform/appkit/TextFieldCell.h"

namespace XQKit {

class XQTextFieldCell : public platform::TextFieldCell {
public:
    // Scrollable from the start.
    XQTextFieldCell() { isScrollable = true; }
    static std::shared_ptr<XQTextFieldCell> make() { return std::make_shared<XQTextFieldCell>(); }

    // The platform's rectangle, moved down by half of what the field's height exceeds the cell's
    // natural height and cut to that height, when it is taller than the natural height.
    platform::Rect drawingRect(const platform::Rect& bounds) const override;
    // Every point is editable text.
    std::uint32_t hitTest(const platform::EventPtr& event, const platform::Rect& frame,
                          const std::shared_ptr<platform::View>& controlView) const override;
    // A scrollable cell edits in its drawing rectangle of `frame`.
    void edit(const platform::Rect& frame, const std::shared_ptr<platform::View>& controlView,
              const platform::EventPtr& event) override;
    void select(const platform::Rect& frame, const std::shared_ptr<platform::View>& controlView, int start,
                int length) override;
};

class XQTextField : public platform::TextField {
public:
    // Editable, with a new `XQTextFieldCell`.
    void didCreate() override;

    bool lineFeed() const { return lineFeed_; }
    // True wraps the text (the cell stops scrolling); false keeps one scrolling line.
    void setLineFeed(bool lineFeed);

private:
    bool lineFeed_ = false;
};

using XQTextFieldPtr = std::shared_ptr<XQTextField>;
using XQTextFieldCellPtr = std::shared_ptr<XQTextFieldCell>;

}  // namespace XQKit

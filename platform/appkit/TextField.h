#pragma once

// Text fields and labels: a text in a font and colour, editable or not, on one line or wrapped. The
// fitting size is the measured text plus two points of padding on each side (four more each way for
// a bezeled field); a wrapping label wraps at its preferred maximum layout width when it has one.

#include <memory>
#include <string>

#include "platform/appkit/Color.h"
#include "platform/appkit/Control.h"
#include "platform/appkit/TextFieldCell.h"

namespace platform {

class TextField;
using TextFieldPtr = std::shared_ptr<TextField>;

class TextField : public Control {
public:
    // A non-editable, non-selectable single-line label without background.
    static TextFieldPtr labelWithString(const std::string& text);
    // A selectable, non-editable label that wraps by words.
    static TextFieldPtr wrappingLabelWithString(const std::string& text);
    // An editable, bezeled field.
    static TextFieldPtr textFieldWithString(const std::string& text);

    void setStringValue(const std::string& value) override;
    std::string placeholderString;
    ColorPtr textColor = Color::label();
    ColorPtr backgroundColor = Color::textColor();
    bool drawsBackground = false;
    bool isBezeled = false;
    bool isBordered = false;
    bool isEditable = true;
    bool isSelectable = true;
    LineBreakMode lineBreakMode = LineBreakMode::ByClipping;
    bool wraps = false;
    double preferredMaxLayoutWidth = 0;
    int maximumNumberOfLines = 0;

    // The cell that measures and places the text; a new field has a plain one. Installing null
    // installs a plain one.
    const TextFieldCellPtr& cell() const { return cell_; }
    void setCell(const TextFieldCellPtr& cell);
    void didCreate() override;

    // Text fields run top-down, as their cells measure.
    bool isFlipped() const override { return true; }

    Size intrinsicContentSize() const override;
    // The size the text needs within `proposed` (a width of 0 or less, or infinite, is unbounded).
    Size sizeThatFits(Size proposed) const;
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;
    bool acceptsFirstResponder() const override { return isEditable || isSelectable; }
    // Becoming first responder starts editing with the whole text selected (the cell's select with
    // the bounds); resigning ends it.
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // A click on an editable or selectable field makes it first responder.
    void mouseDown(const EventPtr& event) override;
    // While the field is being edited, a key that types text replaces the selection with it and
    // Delete removes the selection or the character before the insertion point; keys with Command
    // or Control held, and keys that type nothing, go up the responder chain.
    void keyDown(const EventPtr& event) override;

private:
    friend class TextFieldCell;
    double padding() const { return isBezeled || isBordered ? 4 : 2; }
    double frameInset() const { return isBezeled || isBordered ? 3 : 0; }
    TextFieldCellPtr cell_ = TextFieldCell::make();
    Size measure(double widthLimit) const;
};

}  // namespace platform

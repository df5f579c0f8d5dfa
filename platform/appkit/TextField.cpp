/*
 * Implements text fields, labels and their cell. The three factories set flags, then size the
 * field to its text. The cell holds the editing state: placeEditor records an editor frame, edit
 * and select set a UTF-16 selection, and endEditing clears both. The field starts editing when it
 * becomes first responder and ends it when it resigns. keyDown edits the text in UTF-16 at the
 * cell's selection and writes it back. measure and draw build their layout options from the same
 * fields.
 */
#include "platform/appkit/TextField.h"

#include <cmath>

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/KeyCodes.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/UTF16.h"

namespace platform {

TextFieldPtr TextField::labelWithString(const std::string& text) {
    auto f = View::make<TextField>();
    f->isEditable = false;
    f->isSelectable = false;
    f->setStringValue(text);
    // The size is fitted only after the text has been set.
    f->sizeToFit();
    return f;
}

TextFieldPtr TextField::wrappingLabelWithString(const std::string& text) {
    auto f = View::make<TextField>();
    f->isEditable = false;
    f->isSelectable = true;
    // Word wrapping only applies when a width limit is given, such as preferredMaxLayoutWidth.
    f->wraps = true;
    f->lineBreakMode = LineBreakMode::ByWordWrapping;
    f->setStringValue(text);
    f->sizeToFit();
    return f;
}

TextFieldPtr TextField::textFieldWithString(const std::string& text) {
    auto f = View::make<TextField>();
    f->isBezeled = true;
    f->drawsBackground = true;
    f->backgroundColor = Color::controlBackground();
    f->setStringValue(text);
    f->sizeToFit();
    return f;
}

// ---- the cell ------------------------------------------------------------------------------------

Rect TextFieldCell::drawingRect(const Rect& bounds) const {
    auto field = controlView();
    // Without a field, the padding is 2 and the inset 0. A bordered field with bounds 100×22 draws
    // its text in (4, 3, 92, 16).
    double padding = field ? field->padding() : 2, inset = field ? field->frameInset() : 0;
    return {bounds.minX() + padding, bounds.minY() + inset, std::max(0.0, bounds.width() - 2 * padding),
            std::max(0.0, bounds.height() - 2 * inset)};
}

Size TextFieldCell::cellSize(const Rect& bounds) const {
    auto field = controlView();
    if (!field) {
        // Without a field: one empty line of the system font, 4 points wide for 2 points of
        // padding on each side, with the height rounded up.
        Size s = measureText("", Font::systemFont(Font::systemFontSize()));
        return {4, std::ceil(s.height)};
    }
    // Only a wrapping field passes the bounds width; 0 measures one unwrapped line.
    return field->measure(field->wraps ? bounds.width() : 0);
}

std::uint32_t TextFieldCell::hitTest(const EventPtr& event, const Rect& frame,
                                     const std::shared_ptr<View>& controlView) const {
    if (!event || !controlView) return CellHitResult::None;
    // The event's window location is converted into the control view's coordinates before it is
    // tested against frame.
    Point p = controlView->convertPointFrom(event->locationInWindow(), nullptr);
    if (!frame.contains(p)) return CellHitResult::None;
    auto field = this->controlView();
    // An editable or selectable field reports both bits, 1 | 2 = 3.
    if (field && (field->isEditable || field->isSelectable))
        return CellHitResult::ContentArea | CellHitResult::EditableTextArea;
    return CellHitResult::ContentArea;
}

void TextFieldCell::placeEditor(const Rect& frame, const std::shared_ptr<View>& controlView) {
    editorFrame_ = frame;
    // Redraws so that the text moves to the editor frame.
    if (controlView) controlView->setNeedsDisplay(true);
}

void TextFieldCell::edit(const Rect& frame, const std::shared_ptr<View>& controlView, const EventPtr&) {
    placeEditor(frame, controlView);
    auto field = this->controlView();
    // Editing starts with an empty selection at the end of the text, counted in UTF-16 units.
    selectionStart_ = field ? static_cast<int>(utf16Length(field->stringValue())) : 0;
    selectionLength_ = 0;
}

void TextFieldCell::select(const Rect& frame, const std::shared_ptr<View>& controlView, int start, int length) {
    placeEditor(frame, controlView);
    // Negative values clamp to 0; values past the end of the text are clamped later, in keyDown.
    selectionStart_ = std::max(0, start);
    selectionLength_ = std::max(0, length);
}

void TextFieldCell::endEditing() {
    // Does nothing when not editing, so resigning twice causes no extra redraw.
    if (!editorFrame_) return;
    editorFrame_.reset();
    selectionStart_ = selectionLength_ = 0;
    if (auto field = controlView()) field->setNeedsDisplay(true);
}

// ---- the field -------------------------------------------------------------------------------------

void TextField::didCreate() {
    Control::didCreate();
    // Links the cell made by the member initializer back to this field, so that controlView()
    // finds it.
    cell_->control_ = sharedFromThis<TextField>();
}

void TextField::setCell(const TextFieldCellPtr& cell) {
    // The outgoing cell stops editing first; a null cell is replaced by a fresh plain one.
    if (cell_) cell_->endEditing();
    cell_ = cell ? cell : TextFieldCell::make();
    cell_->control_ = sharedFromThis<TextField>();
    setNeedsDisplay(true);
}

bool TextField::becomeFirstResponder() {
    if (!acceptsFirstResponder()) return false;
    auto self = sharedFromThis<TextField>();
    // Selects the whole text: start 0, length its UTF-16 count.
    cell_->select(bounds(), self, 0, static_cast<int>(utf16Length(stringValue())));
    return true;
}

bool TextField::resignFirstResponder() {
    cell_->endEditing();
    return true;
}

void TextField::mouseDown(const EventPtr& event) {
    auto window = this->window();
    // Only when the field is not already first responder, so a click inside a field being edited
    // does not select the whole text again.
    if (acceptsFirstResponder() && window && window->firstResponder().get() != this)
        window->makeFirstResponder(sharedFromThis<TextField>());
    Control::mouseDown(event);
}

void TextField::keyDown(const EventPtr& event) {
    // Editing needs an editable field and an editor frame; a field that is only selectable passes
    // every key on.
    bool editing = isEditable && cell_->editorFrame().has_value();
    bool command = event->modifierFlags().containsAny({ModifierFlag::Command, ModifierFlag::Control});
    bool erase = event->keyCode() == KeyCodes::Delete;
    // Shortcuts and keys with no characters, other than Delete, go to Control.
    if (!editing || command || (!erase && event->characters().empty())) return Control::keyDown(event);
    std::u16string text = toUTF16(stringValue());
    auto length = static_cast<int>(text.size());
    // The stored selection is clamped to the current text, which may have changed since it was
    // set.
    int start = std::min(cell_->selectionStart_, length);
    int count = std::min(cell_->selectionLength_, length - start);
    // With a selection, Delete removes it; with none, it removes the unit before the caret. At
    // start 0 with nothing selected, nothing is removed.
    if (erase && count == 0 && start > 0) {
        // One character back: both halves of a surrogate pair.
        count = start >= 2 && (text[start - 1] & 0xFC00) == 0xDC00 && (text[start - 2] & 0xFC00) == 0xD800 ? 2 : 1;
        // For example, "a" followed by an emoji is 3 units; with the caret at 3, Delete removes 2
        // units and the caret lands at 1.
        start -= count;
    }
    std::u16string typed = erase ? std::u16string() : toUTF16(event->characters());
    text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(count), typed);
    // The caret lands after the inserted text, with nothing selected.
    cell_->selectionStart_ = start + static_cast<int>(typed.size());
    cell_->selectionLength_ = 0;
    // setStringValue also marks the field for redrawing.
    setStringValue(fromUTF16(text));
}

void TextField::setStringValue(const std::string& value) {
    Control::setStringValue(value);
    setNeedsDisplay(true);
}

Size TextField::measure(double widthLimit) const {
    TextLayoutOptions o;
    o.alignment = alignment;
    o.maxLines = maximumNumberOfLines;
    o.lineBreak = wraps ? lineBreakMode : LineBreakMode::ByClipping;
    // The padding comes off the limit before measuring, leaving at least 1 point: a 100-point
    // limit on a bordered field wraps at 92.
    if (wraps && widthLimit > 0 && std::isfinite(widthLimit)) o.maxWidth = std::max(1.0, widthLimit - 2 * padding());
    Size s = measureText(stringValue(), font(), o);
    // Adds 6 points for a bezel or border, 3 on each side like frameInset.
    double vertical = isBezeled || isBordered ? 6 : 0;
    // Sizes are rounded up to whole points: text 50.3 wide with 2 points of padding gives 55.
    return {std::ceil(s.width) + 2 * padding(), std::ceil(s.height) + vertical};
}

Size TextField::intrinsicContentSize() const { return measure(preferredMaxLayoutWidth); }

Size TextField::sizeThatFits(Size proposed) const {
    // A usable proposed width takes precedence; otherwise preferredMaxLayoutWidth is used, and 0
    // there means unbounded.
    double limit = proposed.width > 0 && std::isfinite(proposed.width) ? proposed.width : preferredMaxLayoutWidth;
    Size s = measure(limit);
    // The width never exceeds the limit, even when an unbreakable word measures wider.
    if (limit > 0 && std::isfinite(limit)) s.width = std::min(s.width, limit);
    return s;
}

void TextField::draw(GraphicsContext& g, const Rect&) {
    Rect b = bounds();
    if (drawsBackground && backgroundColor) g.fillRect(b, backgroundColor);
    if (isBezeled || isBordered) {
        auto border = BezierPath::rect(b.insetBy(0.5, 0.5));
        g.setColor(Color::white(0.5, 0.5));
        g.strokePath(*border);
    }
    bool placeholder = stringValue().empty();
    // Empty text draws the placeholder in the placeholder colour; with no placeholder only the
    // background and border are drawn.
    const std::string& text = placeholder ? placeholderString : stringValue();
    if (text.empty()) return;
    TextLayoutOptions o;
    o.alignment = alignment;
    o.maxLines = maximumNumberOfLines;
    o.lineBreak = wraps ? lineBreakMode : LineBreakMode::ByClipping;
    // While the text is edited it stands where the field editor sits.
    Rect r = cell_->editorFrame() ? *cell_->editorFrame() : cell_->drawingRect(b);
    // A zero-width or NaN rectangle draws no text.
    if (!(r.width() > 0)) return;
    if (!wraps) o.maxWidth = 0;
    // In an unflipped context y is mirrored: with bounds 22 high and the rectangle running from y
    // 3 to 19, y becomes 22 − 19 = 3.
    if (!g.isFlipped()) r.origin.y = b.height() - r.maxY();
    if (!wraps) {
        // One line: the layout must not wrap, but alignment needs the width.
        o.lineBreak = LineBreakMode::ByClipping;
    }
    g.drawText(text, r, font(), placeholder ? Color::placeholderText() : textColor, o);
}

}  // namespace platform

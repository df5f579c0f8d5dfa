/*
 * A text field whose cell centres a single line vertically. The cell shrinks its drawing rectangle
 * to the text's height and treats every hit as the editable text area. When scrollable, it also
 * edits and selects in that centred rectangle. XQTextField installs the cell and ties scrolling to
 * the line-feed setting.
 */
#include "XQKit/XQTextField.h"

using namespace platform;

namespace XQKit {

Rect XQTextFieldCell::drawingRect(const Rect& bounds) const {
    Rect r = TextFieldCell::drawingRect(bounds);
    double h = cellSize(bounds).height;
    // Only a rectangle taller than the text shrinks: bounds height 30 and text height 18 move it
    // down by 6 and make it 18 tall.
    if (r.height() > h) return {r.origin.x, r.origin.y + (bounds.height() - h) * 0.5, r.size.width, h};
    return r;
}

std::uint32_t XQTextFieldCell::hitTest(const EventPtr&, const Rect&, const std::shared_ptr<View>&) const {
    return CellHitResult::EditableTextArea;
}

void XQTextFieldCell::edit(const Rect& frame, const std::shared_ptr<View>& controlView, const EventPtr& event) {
    // Scrollable fields edit in the same centred rectangle that drawing uses; others use the full
    // frame.
    TextFieldCell::edit(isScrollable ? drawingRect(frame) : frame, controlView, event);
}

void XQTextFieldCell::select(const Rect& frame, const std::shared_ptr<View>& controlView, int start, int length) {
    TextFieldCell::select(isScrollable ? drawingRect(frame) : frame, controlView, start, length);
}

void XQTextField::didCreate() {
    TextField::didCreate();
    setCell(XQTextFieldCell::make());
    isEditable = true;
}

void XQTextField::setLineFeed(bool lineFeed) {
    lineFeed_ = lineFeed;
    // Line feed turns scrolling off, which makes edit and select use the full frame.
    cell()->isScrollable = !lineFeed;
}

}  // namespace XQKit

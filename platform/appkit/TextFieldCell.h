#pragma once

// The cell of a text field: where its text is drawn, its natural size, what a point of it is for,
// and where the field editor sits while the text is being edited. Rectangles are in the field's
// own coordinates, which run top-down (text fields are flipped).

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/appkit/Event.h"
#include "platform/appkit/Geometry.h"
#include "platform/runtime/Object.h"

namespace platform {

class TextField;
class View;

// What a point of a cell is for; bits.
namespace CellHitResult {
inline constexpr std::uint32_t None = 0, ContentArea = 1, EditableTextArea = 2, TrackableArea = 4;
}

class TextFieldCell : public Object {
public:
    static std::shared_ptr<TextFieldCell> make() { return std::make_shared<TextFieldCell>(); }
    ~TextFieldCell() override = default;

    // Single-line fields scroll their text sideways instead of wrapping it.
    bool isScrollable = false;

    // The field the cell belongs to (weak); set when the field installs it.
    std::shared_ptr<TextField> controlView() const { return control_.lock(); }

    // The rectangle the text is drawn in for `bounds`: the bounds less the field's padding and, for a
    // bezeled or bordered field, its frame.
    virtual Rect drawingRect(const Rect& bounds) const;
    // The natural size of the cell for `bounds`: the text (one line, or wrapped to the width of the
    // bounds when the field wraps) plus padding and frame.
    virtual Size cellSize(const Rect& bounds) const;
    // Inside `frame`: the text area of an editable or selectable field, else the content area.
    virtual std::uint32_t hitTest(const EventPtr& event, const Rect& frame,
                                  const std::shared_ptr<View>& controlView) const;

    // Start editing in `frame` (after a click) or editing with a selection: the field editor is placed
    // at `frame` and the text is drawn there while editing lasts. The field passes its bounds.
    virtual void edit(const Rect& frame, const std::shared_ptr<View>& controlView, const EventPtr& event);
    virtual void select(const Rect& frame, const std::shared_ptr<View>& controlView, int start, int length);
    void endEditing();
    // Where the field editor sits; absent when the field is not being edited.
    const std::optional<Rect>& editorFrame() const { return editorFrame_; }
    // The selected range while editing (UTF-16 units, as given).
    int selectionStart() const { return selectionStart_; }
    int selectionLength() const { return selectionLength_; }

private:
    friend class TextField;
    void placeEditor(const Rect& frame, const std::shared_ptr<View>& controlView);

    std::weak_ptr<TextField> control_;
    std::optional<Rect> editorFrame_;
    int selectionStart_ = 0, selectionLength_ = 0;
};

using TextFieldCellPtr = std::shared_ptr<TextFieldCell>;

}  // namespace platform

/*
 * Implements document swapping, clamped scrolling and wheel scrolling for the clip view. Every
 * scroll ends in setBoundsOrigin, which is reached through scrollToPoint so the origin stays
 * inside the document.
 */
#include "platform/appkit/ClipView.h"

#include <algorithm>

namespace platform {

void ClipView::setDocumentView(const ViewPtr& view) {
    if (documentView_) documentView_->removeFromSuperview();
    documentView_ = view;
    // Resets the origin so a new document is shown from its start.
    setBoundsOrigin({0, 0});
    if (view) addSubview(view);
}

void ClipView::scrollToPoint(Point point) {
    if (!documentView_) return;
    Rect doc = documentView_->frame();
    // The max keeps the clamp range valid when the document is smaller than the view. For example,
    // a document 0..500 wide in a 200-wide view gives maxX 300, and a 100-wide document gives maxX
    // 0.
    double maxX = std::max(doc.minX(), doc.maxX() - frame().size.width);
    double maxY = std::max(doc.minY(), doc.maxY() - frame().size.height);
    setBoundsOrigin({std::clamp(point.x, doc.minX(), maxX), std::clamp(point.y, doc.minY(), maxY)});
}

void ClipView::scrollWheel(const EventPtr& event) {
    if (!documentView_ || !event) {
        View::scrollWheel(event);
        return;
    }
    double scale = event->hasPreciseScrollingDeltas() ? 1.0 : 10.0;
    double dx = event->scrollingDeltaX() * scale, dy = event->scrollingDeltaY() * scale;
    Point origin = bounds().origin;
    // A positive delta shows what is above or to the left.
    scrollToPoint({origin.x - dx, isFlipped() ? origin.y - dy : origin.y + dy});
}

Rect ClipView::documentVisibleRect() const {
    if (!documentView_) return {};
    return bounds().intersection(documentView_->frame());
}

}  // namespace platform

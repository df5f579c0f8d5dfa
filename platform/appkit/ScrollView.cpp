/*
 * Lays out a clip view inside the scroll view's border and content insets, and draws the
 * background and a one-point border. The document view lives inside the clip view, and moving it
 * between clip views is done here.
 */
#include "platform/appkit/ScrollView.h"

#include <algorithm>

#include "platform/appkit/GraphicsContext.h"

namespace platform {

void ScrollView::didCreate() {
    // Created at the full frame size; layout later sets its real frame.
    clipView_ = View::make<ClipView>({0, 0, frame().size.width, frame().size.height});
    addSubview(clipView_);
}

void ScrollView::setContentView(const ClipViewPtr& clipView) {
    if (!clipView || clipView == clipView_) return;
    // The document is taken from the old clip view before that view is detached, so it can move to
    // the new one.
    ViewPtr document = documentView();
    if (clipView_) {
        clipView_->setDocumentView(nullptr);
        clipView_->removeFromSuperview();
    }
    clipView_ = clipView;
    addSubview(clipView_);
    if (document) clipView_->setDocumentView(document);
    setNeedsLayout(true);
}

void ScrollView::setDocumentView(const ViewPtr& view) {
    clipView_->setDocumentView(view);
    setNeedsLayout(true);
}

Size ScrollView::contentSize() const {
    // Every border type except NoBorder takes 1 point on each side.
    double border = borderType == BorderType::NoBorder ? 0 : 1;
    return {std::max(0.0, frame().size.width - 2 * border), std::max(0.0, frame().size.height - 2 * border)};
}

bool ScrollView::showsVerticalScroller() const {
    if (!hasVerticalScroller) return false;
    if (!autohidesScrollers) return true;
    auto doc = documentView();
    // When hiding automatically, it shows only when the document is taller than the content size.
    return doc && doc->frame().size.height > contentSize().height;
}

void ScrollView::layout() {
    double border = borderType == BorderType::NoBorder ? 0 : 1;
    Size s = contentSize();
    // Frame 200×100 with a Line border and zero insets gives a clip frame of (1, 1, 198, 98);
    // insets larger than the space clamp to 0.
    clipView_->setFrame({border + contentInsets.left, border + contentInsets.top,
                         std::max(0.0, s.width - contentInsets.left - contentInsets.right),
                         std::max(0.0, s.height - contentInsets.top - contentInsets.bottom)});
}

void ScrollView::draw(GraphicsContext& g, const Rect&) {
    Rect b = bounds();
    if (drawsBackground && backgroundColor) g.fillRect(b, backgroundColor);
    if (borderType != BorderType::NoBorder) {
        // Insetting by 0.5 keeps the centred stroke of the separator inside the bounds.
        auto border = BezierPath::rect(b.insetBy(0.5, 0.5));
        g.setColor(Color::separator());
        g.strokePath(*border);
    }
}

}  // namespace platform

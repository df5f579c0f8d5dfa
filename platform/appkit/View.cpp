/*
 * Implements the view tree: geometry and coordinate conversion, the subview hierarchy with its
 * move callbacks, layout and display marks, appearance inheritance, tracking areas, gesture
 * recognisers, hit testing and snapshots. A view reaches its window only through the weak window_
 * link, which setWindowRecursively pushes down a subtree whenever it joins or leaves a window.
 * Marks such as setNeedsLayout can only schedule work once that link is set. Points convert by
 * climbing to the root into window space and then descending into the target view, so each
 * conversion costs the depth of both views. GestureRecognizer::transition, at the end, is driven
 * by Window::sendEvent.
 */
#include "platform/appkit/View.h"

#include <algorithm>

#include "platform/appkit/Renderer.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {

// Subviews that other owners still hold are left with an empty superview reference rather than one
// to this view.
View::~View() {
    for (auto& sub : subviews_) sub->superview_.reset();
}

// Every frame change keeps the layer's frame in step. Only a change of size counts as a bounds
// change, since the bounds share the frame's size; a pure move marks no layout and posts nothing.
void View::setFrame(const Rect& frame) {
    bool resized = frame.size != frame_.size;
    frame_ = frame;
    if (layer_) layer_->setFrame(frame_);
    if (resized) {
        setNeedsLayout(true);
        postBoundsChanged();
    }
    // Tracking areas follow the visible rectangle while the view is on screen.
    if (resized && !window_.expired()) updateTrackingAreas();
    // This hook runs on every call, moves included, not only when the size changed.
    frameSizeChangeHook().run(*this);
}

// Each hook is a function-local static shared by all views and created on first use, so code
// attached once sees every view.
HookPoint<View&>& View::frameSizeChangeHook() {
    static HookPoint<View&> hook;
    return hook;
}
HookPoint<View&>& View::layoutHook() {
    static HookPoint<View&> hook;
    return hook;
}
HookPoint<View&>& View::viewWillDrawHook() {
    static HookPoint<View&> hook;
    return hook;
}

void View::setBoundsOrigin(Point origin) {
    // Setting the same origin again posts nothing.
    if (origin == boundsOrigin_) return;
    boundsOrigin_ = origin;
    postBoundsChanged();
}

// The subclass callback runs first, then the notification, and only for views that set
// postsBoundsChangedNotifications.
void View::postBoundsChanged() {
    boundsDidChange();
    if (postsBoundsChangedNotifications)
        NotificationCenter::defaultCenter().post(ViewBoundsDidChangeNotification, shared_from_this());
}

// ---- coordinates --------------------------------------------------------------------------------

namespace {
// From a view's own coordinates into its parent's (superview, or the window for the root).
Point toParent(const View& v, Point p, bool parentFlipped) {
    // x shifts by the frame origin less the bounds origin. y keeps its direction when the view and
    // its parent agree on flipping, and is mirrored inside the frame's height when they differ.
    // Example: frame origin (10, 20), height 100, bounds origin (0, 0), an unflipped view in a
    // flipped parent: (5, 30) maps to (15, 20 + 100 − 30) = (15, 90).
    Rect f = v.frame();
    Rect b = v.bounds();
    double x = f.origin.x + (p.x - b.origin.x);
    double dy = p.y - b.origin.y;
    double y = v.isFlipped() == parentFlipped ? f.origin.y + dy : f.origin.y + f.size.height - dy;
    return {x, y};
}
// Inverse of toParent: for the same view, (15, 90) gives dy = 20 + 100 − 90 = 30 and so (5, 30)
// again.
Point fromParent(const View& v, Point p, bool parentFlipped) {
    Rect f = v.frame();
    Rect b = v.bounds();
    double x = p.x - f.origin.x + b.origin.x;
    double dy = v.isFlipped() == parentFlipped ? p.y - f.origin.y : f.origin.y + f.size.height - p.y;
    return {x, dy + b.origin.y};
}
Point toWindowPoint(const View* v, Point p) {
    // The root has no superview, so its last step treats the window as unflipped.
    while (v) {
        auto parent = v->superview();
        p = toParent(*v, p, parent ? parent->isFlipped() : false);
        v = parent.get();
    }
    return p;
}
Point fromWindowPoint(const View* v, Point p) {
    // The chain runs from this view up to the root; applying fromParent from the root end reverses
    // the order in which toWindowPoint climbed.
    std::vector<const View*> chain;
    for (const View* c = v; c; c = c->superview().get()) chain.push_back(c);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto parent = (*it)->superview();
        p = fromParent(**it, p, parent ? parent->isFlipped() : false);
    }
    return p;
}
}  // namespace

Point View::convertPointFrom(Point point, const ViewPtr& view) const {
    // A null view means the point is already in window coordinates.
    Point windowPoint = view ? toWindowPoint(view.get(), point) : point;
    return fromWindowPoint(this, windowPoint);
}

Point View::convertPointTo(Point point, const ViewPtr& view) const {
    Point windowPoint = toWindowPoint(this, point);
    return view ? fromWindowPoint(view.get(), windowPoint) : windowPoint;
}

Rect View::convertRectFrom(const Rect& rect, const ViewPtr& view) const {
    // Both corners are converted because flipping can swap which one is lower, and min and abs
    // rebuild a rectangle with a positive size. Example: into a flipped root view 100 high at the
    // window origin, y 0 and 10 become 100 and 90, giving origin y 90 and height 10.
    Point a = convertPointFrom({rect.minX(), rect.minY()}, view);
    Point b = convertPointFrom({rect.maxX(), rect.maxY()}, view);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

Rect View::convertRectTo(const Rect& rect, const ViewPtr& view) const {
    Point a = convertPointTo({rect.minX(), rect.minY()}, view);
    Point b = convertPointTo({rect.maxX(), rect.maxY()}, view);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

// ---- hierarchy ----------------------------------------------------------------------------------

void View::addSubview(const ViewPtr& view) { addSubview(view, WindowOrderingMode::Above, nullptr); }

void View::addSubview(const ViewPtr& view, WindowOrderingMode place, const ViewPtr& other) {
    // Nothing happens for a null view or for a view added to itself.
    if (!view || view.get() == this) return;
    // A view cannot become a subview of its own descendant.
    for (auto ancestor = superview(); ancestor; ancestor = ancestor->superview())
        if (ancestor == view) return;
    auto self = sharedFromThis<View>();
    auto oldWindow = view->window();
    auto newWindow = window();
    // The will-callbacks run while the view is still in its old place, so overrides can read the
    // old superview and window.
    view->viewWillMoveToSuperview(self);
    if (oldWindow != newWindow) view->viewWillMoveToWindow(newWindow);
    if (auto old = view->superview()) {
        auto& list = old->subviews_;
        // The view leaves its old list before the insert position is searched, so moving a view
        // within this same view never leaves it listed twice or shifts the index found below.
        list.erase(std::remove(list.begin(), list.end(), view), list.end());
    }
    // The end of the list is the top of the stacking order. With `other`, Below inserts before it
    // and Above after it; an `other` that is not a subview falls back to the top; Below without
    // `other` puts the view at the bottom.
    auto position = subviews_.end();
    if (other) {
        auto it = std::find(subviews_.begin(), subviews_.end(), other);
        if (it != subviews_.end()) position = place == WindowOrderingMode::Below ? it : it + 1;
    } else if (place == WindowOrderingMode::Below) {
        position = subviews_.begin();
    }
    subviews_.insert(position, view);
    // The superview becomes the next responder, so events the view does not handle continue up the
    // tree.
    view->superview_ = self;
    view->setNextResponder(self);
    if (oldWindow != newWindow) view->setWindowRecursively(newWindow);
    view->viewDidMoveToSuperview();
    // A new parent can give a different inherited appearance, and the parent has to lay out again
    // with its new child.
    view->effectiveAppearanceMayHaveChanged();
    setNeedsLayout(true);
}

void View::setWindowRecursively(const std::shared_ptr<Window>& window) {
    // The window callbacks fire only when the window really changes.
    auto old = window_.lock();
    if (old != window) viewWillMoveToWindow(window);
    window_ = window;
    // Iterating a copy keeps the walk valid if a callback adds or removes subviews; every subview
    // is updated before this view's viewDidMoveToWindow runs.
    for (auto& sub : std::vector<ViewPtr>(subviews_)) sub->setWindowRecursively(window);
    if (old != window) {
        viewDidMoveToWindow();
        updateTrackingAreas();
        // A layout mark set while the view had no window could not be scheduled then, so it is
        // scheduled now.
        if (window && needsLayout_) window->scheduleLayout();
    }
}

void View::removeFromSuperview() {
    auto parent = superview();
    if (!parent) return;
    auto self = sharedFromThis<View>();  // keep alive through the callbacks
    viewWillMoveToSuperview(nullptr);
    auto& list = parent->subviews_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    superview_.reset();
    // Leaving the tree also takes the whole subtree out of its window; a view without a window
    // skips that walk.
    if (window()) setWindowRecursively(nullptr);
    viewDidMoveToSuperview();
    parent->setNeedsLayout(true);
}

void View::replaceSubview(const ViewPtr& old, const ViewPtr& replacement) {
    if (!old || !replacement) return;
    auto it = std::find(subviews_.begin(), subviews_.end(), old);
    if (it == subviews_.end()) return;
    // The next sibling is remembered before removal so the replacement takes the old view's slot:
    // [A, old, C] becomes [A, replacement, C]; when old was last, the replacement goes on top.
    ViewPtr next = it + 1 == subviews_.end() ? nullptr : *(it + 1);
    old->removeFromSuperview();
    if (next)
        addSubview(replacement, WindowOrderingMode::Below, next);
    else
        addSubview(replacement);
}

bool View::isDescendantOf(const ViewPtr& view) const {
    // The walk starts at this view, so a view counts as its own descendant; a null argument never
    // matches.
    for (const View* v = this; v; v = v->superview().get())
        if (v == view.get()) return true;
    return false;
}

void View::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    // Hiding changes what the parent shows, so the parent is marked for layout; the view's own
    // mark is left alone.
    if (auto parent = superview()) parent->setNeedsLayout(true);
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->superview().get())
        if (v->hidden_) return true;
    return false;
}

ViewPtr View::viewWithTag(int tag) {
    // Depth-first, this view before its subviews and subviews from bottom to top; the first match
    // in that order is returned.
    if (this->tag() == tag) return sharedFromThis<View>();
    for (auto& sub : subviews_)
        if (auto found = sub->viewWithTag(tag)) return found;
    return nullptr;
}

// ---- layer --------------------------------------------------------------------------------------

void View::setWantsLayer(bool wants) {
    wantsLayer_ = wants;
    // Turning wantsLayer off keeps the existing layer object.
    if (wants && !layer_) {
        layer_ = Layer::make();
        layer_->setFrame(frame_);
    }
}

void View::setLayer(const LayerPtr& layer) {
    layer_ = layer;
    if (layer_) layer_->setFrame(frame_);
}

// ---- layout and display -------------------------------------------------------------------------

void View::setNeedsLayout(bool needs) {
    // Clearing the mark schedules nothing; setting it asks the window for a pass, which does
    // nothing while the view has no window.
    needsLayout_ = needs;
    if (needs) scheduleLayout();
}

void View::scheduleLayout() {
    if (auto w = window()) w->scheduleLayout();
}

void View::layoutSubtreeIfNeeded() {
    // `self` keeps the view alive if layout or a controller hook removes it from its superview.
    auto self = sharedFromThis<View>();
    if (needsLayout_) {
        // The mark is cleared before layout, so a layout that marks the view again leaves it
        // marked for another pass instead of being lost.
        needsLayout_ = false;
        auto controller = viewController();
        if (controller) controller->viewWillLayout();
        layout();
        layoutHook().run(*this);
        if (controller) controller->viewDidLayout();
    }
    // Subviews are visited whether or not this view was marked, from a copy so layout may change
    // the list.
    for (auto& sub : std::vector<ViewPtr>(subviews_)) sub->layoutSubtreeIfNeeded();
}

void View::setNeedsDisplay(bool needs) {
    // Only the window is told; the actual drawing is requested through its server window.
    needsDisplay_ = needs;
    if (needs)
        if (auto w = window()) w->setViewsNeedDisplay();
}

void View::display() {
    // display only clears the mark and lets layer-styled views update their layer; nothing is
    // drawn into a context here.
    needsDisplay_ = false;
    if (wantsUpdateLayer()) updateLayer();
}

void View::draw(GraphicsContext&, const Rect&) {}

Size View::fittingSize() const {
    // Each axis falls back on its own: an intrinsic size of {NoIntrinsicMetric, 22} on a 100 × 30
    // view gives 100 × 22.
    Size intrinsic = intrinsicContentSize();
    return {intrinsic.width >= 0 ? intrinsic.width : frame_.size.width,
            intrinsic.height >= 0 ? intrinsic.height : frame_.size.height};
}

// ---- appearance ---------------------------------------------------------------------------------

void View::setAppearance(const AppearancePtr& appearance) {
    appearance_ = appearance;
    effectiveAppearanceMayHaveChanged();
}

AppearancePtr View::effectiveAppearance() const {
    // The first view up the chain with its own appearance wins; the root consults its window, and
    // only a view outside any window falls back to the application's appearance.
    for (const View* v = this; v; v = v->superview().get()) {
        if (v->appearance_) return v->appearance_;
        if (!v->superview())
            if (auto w = v->window()) return w->effectiveAppearance();
    }
    return Appearance::applicationEffective();
}

HookPoint<View&>& View::effectiveAppearanceChangeHook() {
    static HookPoint<View&> hook;
    return hook;
}

void View::effectiveAppearanceMayHaveChanged() {
    auto self = sharedFromThis<View>();
    auto now = effectiveAppearance();
    // On the first evaluation lastEffective_ is null, so the value is recorded without reporting a
    // change.
    bool changed = lastEffective_ && lastEffective_ != now;
    lastEffective_ = now;
    if (changed) {
        viewDidChangeEffectiveAppearance();
        effectiveAppearanceChangeHook().run(*this);
        setNeedsDisplay(true);
    }
    // Every subview is revisited, since any subview without its own appearance inherits the new
    // value.
    for (auto& sub : std::vector<ViewPtr>(subviews_)) sub->effectiveAppearanceMayHaveChanged();
}

// ---- tracking areas and gestures ----------------------------------------------------------------

void View::addTrackingArea(const TrackingAreaPtr& area) {
    // Null is ignored; an area added twice is kept twice, and removeTrackingArea takes out every
    // copy.
    if (area) trackingAreas_.push_back(area);
}

void View::removeTrackingArea(const TrackingAreaPtr& area) {
    trackingAreas_.erase(std::remove(trackingAreas_.begin(), trackingAreas_.end(), area), trackingAreas_.end());
}

void View::addGestureRecognizer(const GestureRecognizerPtr& recognizer) {
    if (!recognizer) return;
    // A recogniser belongs to one view at a time; adding it again to the same view removes and
    // appends it, so it is listed once.
    if (auto old = recognizer->view()) old->removeGestureRecognizer(recognizer);
    recognizer->view_ = sharedFromThis<View>();
    gestureRecognizers_.push_back(recognizer);
}

void View::removeGestureRecognizer(const GestureRecognizerPtr& recognizer) {
    auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
    if (it == gestureRecognizers_.end()) return;
    (*it)->view_.reset();
    gestureRecognizers_.erase(it);
}

// ---- hit testing and snapshots ------------------------------------------------------------------

ViewPtr View::hitTest(Point point) {
    // A hidden view hides its whole subtree from hits.
    if (hidden_) return nullptr;
    // The frame test is in the superview's coordinates, so a subview lying outside its parent's
    // frame cannot be hit through that parent.
    if (!frame_.contains(point)) return nullptr;
    auto parent = superview();
    Point local = fromParent(*this, point, parent ? parent->isFlipped() : false);
    // Subviews are tried from the top of the stacking order down, so the frontmost overlapping
    // view wins.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
        if (auto hit = (*it)->hitTest(local)) return hit;
    return sharedFromThis<View>();
}

ImagePtr View::bitmapImageRepForCachingDisplay(const Rect& rect) const {
    if (rect.isEmpty()) return nullptr;
    double scale = 1;
    // The scale comes from the window's screen; when that leaves it at 1, the main screen's scale
    // is used instead.
    if (auto w = window())
        if (auto s = w->screen()) scale = s->backingScaleFactor();
    if (auto s = Screen::main(); scale == 1 && s) scale = s->backingScaleFactor();
    auto image = Image::withSize(rect.size, scale);
    // An image that comes out empty is also reported as null.
    return image->isEmpty() ? nullptr : image;
}

void View::cacheDisplay(const Rect& rect, const ImagePtr& image) {
    if (!image || image->isEmpty()) return;
    Renderer::renderView(sharedFromThis<View>(), rect, *image);
}

std::string View::description() const { return Responder::description(); }

// ---- gesture recognisers ------------------------------------------------------------------------

Point GestureRecognizer::location(const std::shared_ptr<View>& view) const {
    // The point of the last transition, kept in window coordinates, converted into `view`'s; a
    // null view keeps window coordinates.
    return view ? view->convertPointFrom(windowPoint_, nullptr) : windowPoint_;
}

bool GestureRecognizer::transition(State state, Point windowPoint) {
    // A disabled recogniser ignores transitions and answers false without changing state.
    if (!isEnabled) return false;
    // The delegate is asked only when a gesture starts: on Began, or for a click, which goes
    // straight from Possible to Ended. A refusal leaves the recogniser in Possible and answers
    // false.
    if (state == State::Began || (kind_ == Kind::Click && state == State::Ended && state_ == State::Possible)) {
        if (auto* d = dynamic_cast<GestureRecognizerDelegate*>(delegate().get()))
            if (!d->gestureRecognizerShouldBegin(*this)) {
                state_ = State::Failed;
                state_ = State::Possible;
                return false;
            }
    }
    windowPoint_ = windowPoint;
    state_ = state;
    // Clicks report only on Ended; other kinds report Began, Changed and Ended, never Cancelled or
    // Failed.
    bool reports = kind_ == Kind::Click ? state == State::Ended
                                        : (state == State::Began || state == State::Changed || state == State::Ended);
    auto self = sharedFromThis<GestureRecognizer>();
    if (reports)
        if (auto target = this->target()) target->perform(action_, self);
    // Terminal states drop back to Possible after the action, so state() reads Possible afterwards
    // and the next gesture starts fresh; Window::sendEvent treats Possible as no gesture under
    // way.
    if (state == State::Ended || state == State::Cancelled || state == State::Failed) state_ = State::Possible;
    return true;
}

}  // namespace platform

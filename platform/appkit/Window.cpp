/*
 * Implements top-level windows on a process-wide registry that holds every window weakly, with the
 * key and main windows and counters for stacking order and window numbers. A window keeps its
 * frame, derives its content rect by the title-bar height, sizes its content view from it and
 * moves its child windows with it. Ordering calls set visibility and order_, create a server
 * window through the desktop driver on first show, and pass key status on when the key window goes
 * away. Layout is coalesced into one run-loop pass per window. sendEvent routes mouse events by
 * hit testing the content view, drives gesture recognisers and tracking areas, and sends key
 * events to the first responder.
 */
#include "platform/appkit/Window.h"

#include <algorithm>

#include "platform/appkit/Button.h"
#include "platform/appkit/EventMonitor.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/WindowController.h"
#include "platform/appkit/DesktopDriver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

namespace {

// Entries are weak so the registry never keeps a window alive; `order` only grows and gives the
// window brought forward the highest stacking value; `number` hands out window numbers from 1.
struct WindowList {
    std::vector<std::weak_ptr<Window>> all;
    std::weak_ptr<Window> key, main;
    std::uint64_t order = 0;
    int number = 0;
    bool hookInstalled = false;
};

WindowList& list() {
    static WindowList l;
    return l;
}

// Expired entries are pruned on each call, so the registry shrinks as windows are released.
std::vector<WindowPtr> liveWindows() {
    std::vector<WindowPtr> out;
    auto& all = list().all;
    all.erase(std::remove_if(all.begin(), all.end(), [](const auto& w) { return w.expired(); }), all.end());
    for (auto& w : all)
        if (auto s = w.lock()) out.push_back(s);
    return out;
}

// Title-bar height in points for titled windows that are not full screen.
constexpr double kTitlebarHeight = 28;

}  // namespace

Window::Window() = default;
Window::~Window() = default;

void Window::setUp(Rect contentRect, std::uint64_t styleMask, BackingStoreType backing, bool) {
    auto& l = list();
    // The appearance hook is installed by the first window set up and serves every later window,
    // reaching them through the registry.
    if (!l.hookInstalled) {
        l.hookInstalled = true;
        // Windows follow the application's appearance unless they chose their own.
        Appearance::applicationEffectiveChanged().add([](const AppearancePtr&, const AppearancePtr&) {
            for (auto& w : liveWindows())
                if (w->contentView_) w->contentView_->effectiveAppearanceMayHaveChanged();
        });
    }
    styleMask_ = styleMask;
    backing_ = backing;
    number_ = ++l.number;
    l.all.push_back(sharedFromThis<Window>());
    // Negative content sizes are clamped to 0 before the frame is derived.
    Rect content{contentRect.origin, {std::max(0.0, contentRect.size.width), std::max(0.0, contentRect.size.height)}};
    frame_ = frameRectForContentRect(content);
    // The buttons and the content view are both sized from the frame derived just above.
    makeStandardButtons();
    setContentView(
        View::make({0, 0, contentRectForFrameRect(frame_).size.width, contentRectForFrameRect(frame_).size.height}));
}

std::vector<WindowPtr> Window::orderedWindows() {
    std::vector<WindowPtr> visible;
    for (auto& w : liveWindows())
        if (w->visible_) visible.push_back(w);
    // A higher level comes first; within a level, the higher order_ (set by the latest
    // bring-to-front) comes first; stable_sort keeps registry order for equal values.
    std::stable_sort(visible.begin(), visible.end(), [](const WindowPtr& a, const WindowPtr& b) {
        if (a->level != b->level) return a->level > b->level;
        return a->order_ > b->order_;
    });
    return visible;
}

WindowPtr Window::keyWindow() {
    // A recorded window that is not visible is reported as null.
    auto w = list().key.lock();
    return w && w->visible_ ? w : nullptr;
}

WindowPtr Window::mainWindow() {
    auto w = list().main.lock();
    return w && w->visible_ ? w : nullptr;
}

void Window::closeAll() {
    // Each window is closed first, so delegates and notifications run, before the registry is
    // emptied; later windows register again and keep counting numbers from where the counter
    // stopped.
    for (auto& w : liveWindows()) w->close();
    list().all.clear();
    list().key.reset();
    list().main.reset();
}

// ---- geometry -----------------------------------------------------------------------------------

double Window::titlebarHeight() const {
    // A titled window gets 28; a full-screen or untitled one gets 0.
    return (styleMask_ & WindowStyleMask::Titled) && !(styleMask_ & WindowStyleMask::FullScreen) ? kTitlebarHeight : 0;
}

Rect Window::frameRectForContentRect(const Rect& content) const {
    // With full-size content the content rect covers the title bar, so frame and content rect are
    // equal. Otherwise the origin stays and the height grows: a 400 × 300 titled content rect
    // gives a 400 × 328 frame.
    if (styleMask_ & WindowStyleMask::FullSizeContentView) return content;
    Rect r = content;
    r.size.height += titlebarHeight();
    return r;
}

Rect Window::contentRectForFrameRect(const Rect& frame) const {
    if (styleMask_ & WindowStyleMask::FullSizeContentView) return frame;
    Rect r = frame;
    // Inverse of frameRectForContentRect, clamped so a frame lower than the title bar gives a
    // content height of 0.
    r.size.height = std::max(0.0, r.size.height - titlebarHeight());
    return r;
}

Rect Window::contentLayoutRect() const {
    Rect content = contentRectForFrameRect(frame_);
    // Returned in content-view coordinates; with full-size content the title bar still overlaps
    // the content view, so its height is taken off: a titled 400 × 328 frame gives {0, 0, 400,
    // 300}.
    double covered = (styleMask_ & WindowStyleMask::FullSizeContentView) ? titlebarHeight() : 0;
    return {0, 0, content.size.width, std::max(0.0, content.size.height - covered)};
}

void Window::setFrame(const Rect& frame, bool display) {
    Rect f{frame.origin, {std::max(0.0, frame.size.width), std::max(0.0, frame.size.height)}};
    // Delta and resize are measured against the old frame before it is replaced.
    Point delta{f.origin.x - frame_.origin.x, f.origin.y - frame_.origin.y};
    bool resized = f.size != frame_.size;
    bool moved = delta.x != 0 || delta.y != 0;
    frame_ = f;
    if (contentView_) {
        Rect content = contentRectForFrameRect(frame_);
        // The content view always sits at 0, 0 with the content rect's size.
        contentView_->setFrame({0, 0, content.size.width, content.size.height});
    }
    // The buttons are placed from the top of the frame, so only a size change moves them. Children
    // move through their own setFrameOrigin, so their children follow in turn and each posts its
    // own move notification.
    if (resized) layoutStandardButtons();
    // Child windows move with their parent.
    if (moved)
        for (auto& child : children_)
            child->setFrameOrigin({child->frame_.origin.x + delta.x, child->frame_.origin.y + delta.y});
    // Resize notifications go out after the content view and children are updated, so observers
    // see the final frames.
    if (resized) {
        notify(WindowNotification::DidResize);
        if (auto* d = dynamic_cast<WindowDelegate*>(delegate().get())) d->windowDidResize(sharedFromThis<Window>());
    }
    if (moved) notify(WindowNotification::DidMove);
    if (serverWindow_) serverWindow_->frameChanged();
    if (display) this->display();
}

void Window::setFrameOrigin(Point origin) { setFrame({origin, frame_.size}); }

void Window::setContentSize(Size size) {
    Rect content = contentRectForFrameRect(frame_);
    content.size = {std::max(0.0, size.width), std::max(0.0, size.height)};
    // Example: a frame at y 100 with height 328 has its top at 428; a new 400 × 200 content size
    // gives height 228 and origin y 428 − 228 = 200.
    Rect f = frameRectForContentRect(content);
    // The top-left corner stays where it is, as on screen.
    f.origin.y = frame_.maxY() - f.size.height;
    setFrame(f);
}

ScreenPtr Window::screen() const {
    auto screens = Screen::screens();
    ScreenPtr best;
    double bestArea = 0;
    for (auto& s : screens) {
        // The screen with the largest overlap wins, the first one on a tie; a window on no screen
        // falls back to the first screen, and with no screens the result is null.
        Rect overlap = s->frame().intersection(frame_);
        double area = overlap.width() * overlap.height();
        if (area > bestArea) bestArea = area, best = s;
    }
    if (!best && !screens.empty()) best = screens.front();
    return best;
}

void Window::center() {
    auto s = screen();
    if (!s) return;
    Rect v = s->visibleFrame();
    // Centred horizontally; vertically two thirds of the spare height lies below the window.
    // Example: a 1440 × 900 visible frame at 0, 0 and a 400 × 328 window give x 520 and y 381.33,
    // floored to 381.
    double x = v.minX() + (v.width() - frame_.size.width) / 2;
    double spare = v.height() - frame_.size.height;
    double y = v.minY() + spare * 2 / 3;
    setFrameOrigin({std::floor(x), std::floor(y)});
}

// ---- style --------------------------------------------------------------------------------------

void Window::setStyleMask(std::uint64_t mask) {
    // The content rect is taken under the old mask, before the title-bar height may change.
    Rect content = contentRectForFrameRect(frame_);
    styleMask_ = mask;
    // Losing the title drops the buttons; gaining it makes them only when none exist.
    if (!(mask & WindowStyleMask::Titled))
        standardButtons_.clear();
    else if (standardButtons_.empty())
        makeStandardButtons();
    // The content keeps its size; the frame grows or shrinks by the title bar.
    Rect f = frameRectForContentRect(content);
    setFrame(f);
}

void Window::makeStandardButtons() {
    if (!(styleMask_ & WindowStyleMask::Titled)) return;
    for (int i = 0; i < 3; ++i) {
        auto button = View::make<Button>({0, 0, 14, 16});
        button->setBordered(false);
        // The three buttons are enabled by the Closable, Miniaturizable and Resizable bits in that
        // order; standardWindowButton uses the kind's numeric value as an index, so kinds 0, 1 and
        // 2 match this order.
        button->setEnabled(i == 0   ? (styleMask_ & WindowStyleMask::Closable) != 0
                           : i == 1 ? (styleMask_ & WindowStyleMask::Miniaturizable) != 0
                                    : (styleMask_ & WindowStyleMask::Resizable) != 0);
        standardButtons_.push_back(button);
    }
    layoutStandardButtons();
}

// Example: in a 328-high frame the buttons sit at x 7, 27 and 47 and y 306, so their 16-point
// height spans 306 to 322 around the title bar's middle at 314.
void Window::layoutStandardButtons() {
    // Seven points from the left, twenty apart, centred in the title bar; frames in window space.
    for (std::size_t i = 0; i < standardButtons_.size(); ++i)
        standardButtons_[i]->setFrame({7 + 20.0 * static_cast<double>(i), frame_.size.height - 22, 14, 16});
}

std::shared_ptr<Button> Window::standardWindowButton(WindowButtonKind kind) const {
    auto index = static_cast<std::size_t>(kind);
    // A kind beyond the existing buttons, or any kind on an untitled window, gives null.
    return index < standardButtons_.size() ? standardButtons_[index] : nullptr;
}

void Window::setAppearance(const AppearancePtr& appearance) {
    appearance_ = appearance;
    if (contentView_) contentView_->effectiveAppearanceMayHaveChanged();
}

// ---- content ------------------------------------------------------------------------------------

void Window::setContentView(const ViewPtr& view) {
    // Setting the current content view again does nothing.
    if (view == contentView_) return;
    auto self = sharedFromThis<Window>();
    if (contentView_) {
        // The old content view leaves the window and the responder chain but stays alive for any
        // other owner.
        contentView_->setWindowRecursively(nullptr);
        contentView_->setNextResponder(nullptr);
    }
    contentView_ = view;
    // A null view leaves the window without content.
    if (!view) return;
    // The view is taken from any superview before it is sized to the content rect.
    view->removeFromSuperview();
    Rect content = contentRectForFrameRect(frame_);
    view->setFrame({0, 0, content.size.width, content.size.height});
    view->setNextResponder(self);
    // The window link is set before the appearance and layout marks, so effectiveAppearance
    // reaches the window and setNeedsLayout can schedule a pass.
    view->setWindowRecursively(self);
    view->effectiveAppearanceMayHaveChanged();
    view->setNeedsLayout(true);
}

void Window::setContentViewController(const std::shared_ptr<ViewController>& controller) {
    contentViewController_ = controller;
    if (!controller) return;
    const ViewPtr& view = controller->view();
    // The controller's view size is read first because setContentView resizes the view to the
    // current content rect; setContentSize then resizes the window around that size.
    Size size = view->frame().size;
    setContentView(view);
    setContentSize(size);
}

// ---- children -----------------------------------------------------------------------------------

void Window::addChildWindow(const WindowPtr& child, WindowOrderingMode place) {
    if (!child || child.get() == this) return;
    // A child has one parent; adding it again to the same parent removes and appends it, so it is
    // listed once.
    if (auto old = child->parentWindow()) old->removeChildWindow(child);
    children_.push_back(child);
    child->parent_ = sharedFromThis<Window>();
    child->childPlace_ = place;
    // A child added to a hidden parent is only recorded and appears when the parent is brought to
    // front. Below places it just under the parent at order_ − 1; Above gives it a new top value.
    if (visible_) {
        child->visible_ = true;
        child->closed_ = false;
        child->order_ = place == WindowOrderingMode::Below ? order_ - 1 : ++list().order;
        child->showOnServer(place == WindowOrderingMode::Above);
    }
}

void Window::removeChildWindow(const WindowPtr& child) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return;
    (*it)->parent_.reset();
    children_.erase(it);
}

// ---- ordering -----------------------------------------------------------------------------------

void Window::bringToFront() {
    // Bringing forward also clears the closed and miniaturized state and takes the next value of
    // the shared counter.
    visible_ = true;
    closed_ = false;
    miniaturized_ = false;
    order_ = ++list().order;
    showOnServer(true);
    // Children stay right above their parent.
    for (auto& child : children_) {
        // Above children are brought forward after the parent, so each gets a higher order than
        // it; Below children are shown at order_ − 1 without a new counter value.
        if (child->childPlace_ == WindowOrderingMode::Above)
            child->bringToFront();
        else
            child->visible_ = true, child->order_ = order_ - 1, child->showOnServer(false);
    }
    // A content view still marked for layout gets a pass scheduled.
    if (contentView_ && contentView_->needsLayout()) scheduleLayout();
}

void Window::showOnServer(bool front) {
    // The server window is made on the first show; if the desktop driver makes none, the window
    // goes on without one.
    if (!serverWindow_) serverWindow_ = desktopDriver().makeWindow(*this);
    if (!serverWindow_) return;
    if (front)
        serverWindow_->show();
    else
        serverWindow_->showBehind();
}

void Window::orderFront() { bringToFront(); }
void Window::orderFrontRegardless() { bringToFront(); }

void Window::orderBack() {
    visible_ = true;
    closed_ = false;
    // The window goes one below the lowest order_ among all live windows, hidden ones included,
    // stopping at 0 since order_ is unsigned: lowest 5 gives 4, lowest 0 gives 0.
    std::uint64_t lowest = order_;
    for (auto& w : liveWindows()) lowest = std::min(lowest, w->order_);
    order_ = lowest > 0 ? lowest - 1 : 0;
    showOnServer(false);
}

void Window::orderOut() {
    visible_ = false;
    if (serverWindow_) serverWindow_->hide();
    // Children go out with their parent.
    for (auto& child : children_) child->orderOut();
    auto self = sharedFromThis<Window>();
    // Giving up key status notifies first, then offers key to another window; orderedWindows lists
    // only visible windows, and this one is already hidden.
    if (list().key.lock() == self) {
        list().key.reset();
        notify(WindowNotification::DidResignKey);
        if (auto* d = dynamic_cast<WindowDelegate*>(delegate().get())) d->windowDidResignKey(self);
        // The frontmost window that can take it becomes key.
        for (auto& w : orderedWindows())
            if (w != self && w->canBecomeKeyWindow()) {
                w->makeKeyWindow();
                break;
            }
    }
    // Main status is dropped without a replacement and without a delegate call.
    if (list().main.lock() == self) {
        list().main.reset();
        notify(WindowNotification::DidResignMain);
    }
}

void Window::makeKeyAndOrderFront() {
    // The window is made visible first because makeMainWindow refuses hidden windows.
    bringToFront();
    makeKeyWindow();
    makeMainWindow();
}

bool Window::canBecomeKeyWindow() const {
    // Either the Titled or the Resizable bit makes a window eligible.
    return (styleMask_ & (WindowStyleMask::Titled | WindowStyleMask::Resizable)) != 0;
}

bool Window::canBecomeMainWindow() const { return visible_ && canBecomeKeyWindow(); }

void Window::makeKeyWindow() {
    // Visibility is not checked here, unlike for main. The previous key window resigns, with
    // notification and delegate call, before this one announces it became key.
    if (!canBecomeKeyWindow()) return;
    auto self = sharedFromThis<Window>();
    auto old = list().key.lock();
    if (old == self) return;
    list().key = self;
    if (old) {
        old->notify(WindowNotification::DidResignKey);
        if (auto* d = dynamic_cast<WindowDelegate*>(old->delegate().get())) d->windowDidResignKey(old);
    }
    notify(WindowNotification::DidBecomeKey);
    if (auto* d = dynamic_cast<WindowDelegate*>(delegate().get())) d->windowDidBecomeKey(self);
}

void Window::resignKeyWindow() {
    auto self = sharedFromThis<Window>();
    if (list().key.lock() != self) return;
    list().key.reset();
    notify(WindowNotification::DidResignKey);
    if (auto* d = dynamic_cast<WindowDelegate*>(delegate().get())) d->windowDidResignKey(self);
}

void Window::makeMainWindow() {
    if (!canBecomeMainWindow()) return;
    auto self = sharedFromThis<Window>();
    auto old = list().main.lock();
    if (old == self) return;
    list().main = self;
    if (old) old->notify(WindowNotification::DidResignMain);
    notify(WindowNotification::DidBecomeMain);
}

// Both also require the window to be visible.
bool Window::isKeyWindow() const { return list().key.lock().get() == this && visible_; }
bool Window::isMainWindow() const { return list().main.lock().get() == this && visible_; }

bool Window::makeFirstResponder(const std::shared_ptr<Responder>& responder) {
    auto current = firstResponder_.lock();
    // Making the current responder first again succeeds without any calls.
    if (current == responder) return true;
    // If the current responder refuses to resign, nothing changes and false is returned.
    if (current && !current->resignFirstResponder()) return false;
    if (!responder) {
        // A null responder makes the window itself first responder.
        firstResponder_ = sharedFromThis<Responder>();
        return true;
    }
    // A responder that does not accept, or refuses, also leaves the window as first responder, and
    // false is returned although any previous responder has already resigned.
    if (!responder->acceptsFirstResponder() || !responder->becomeFirstResponder()) {
        firstResponder_ = sharedFromThis<Responder>();
        return false;
    }
    firstResponder_ = responder;
    return true;
}

// ---- closing ------------------------------------------------------------------------------------

void Window::performClose() {
    auto self = sharedFromThis<Window>();
    // A delegate can veto; without one the window closes.
    if (auto* d = dynamic_cast<WindowDelegate*>(delegate().get()))
        if (!d->windowShouldClose(self)) return;
    close();
}

void Window::close() {
    // Repeated or nested calls return once closing has started.
    if (closed_) return;
    auto self = sharedFromThis<Window>();  // alive until the end, whoever lets go meanwhile
    closed_ = true;
    // WillClose and the delegate run while the window is still shown; then orderOut gives up key
    // and main status, the window leaves its parent, and the server window is released last. The
    // window stays in the registry until released.
    notify(WindowNotification::WillClose);
    if (auto* d = dynamic_cast<WindowDelegate*>(delegate().get())) d->windowWillClose(self);
    orderOut();
    if (auto parent = parentWindow()) parent->removeChildWindow(self);
    serverWindow_.reset();
}

void Window::miniaturize() {
    // Only a Miniaturizable window miniaturizes; the change is a flag and a notification, and
    // visibility stays as it was.
    if (!(styleMask_ & WindowStyleMask::Miniaturizable) || miniaturized_) return;
    miniaturized_ = true;
    notify(WindowNotification::DidMiniaturize);
}

void Window::deminiaturize() {
    if (!miniaturized_) return;
    miniaturized_ = false;
    notify(WindowNotification::DidDeminiaturize);
}

void Window::toggleFullScreen() {
    auto s = screen();
    if (isFullScreen()) {
        notify(WindowNotification::WillExitFullScreen);
        styleMask_ &= ~WindowStyleMask::FullScreen;
        notify(WindowNotification::DidExitFullScreen);
    } else {
        notify(WindowNotification::WillEnterFullScreen);
        // The bit is set before the frame so titlebarHeight is 0 and the content view gets the
        // whole screen. Leaving full screen clears the bit without setting a new frame.
        styleMask_ |= WindowStyleMask::FullScreen;
        if (s) setFrame(s->frame());
        notify(WindowNotification::DidEnterFullScreen);
    }
}

void Window::setAttachedSheet(const WindowPtr& sheet) {
    // The previous sheet's back link is cleared.
    if (sheet_) sheet_->sheetParent_.reset();
    sheet_ = sheet;
    if (sheet_) sheet_->sheetParent_ = sharedFromThis<Window>();
}

// ---- layout and display -------------------------------------------------------------------------

void Window::scheduleLayout() {
    // One pass per window at a time: later calls return until layoutIfNeeded clears the flag. The
    // run loop holds only a weak reference, so a window released before the pass is not kept
    // alive.
    if (layoutScheduled_) return;
    layoutScheduled_ = true;
    if (serverWindow_) serverWindow_->setNeedsDisplay();
    std::weak_ptr<Window> weak = sharedFromThis<Window>();
    RunLoop::main().perform([weak] {
        if (auto w = weak.lock()) w->layoutIfNeeded();
    });
}

void Window::layoutIfNeeded() {
    // The flag is cleared first so marks made during layout schedule another pass.
    layoutScheduled_ = false;
    if (contentView_) contentView_->layoutSubtreeIfNeeded();
}

void Window::display() {
    // Layout runs before display; display then visits views depth-first, each before its subviews.
    layoutIfNeeded();
    std::function<void(const ViewPtr&)> visit = [&](const ViewPtr& v) {
        v->display();
        for (auto& sub : v->subviews()) visit(sub);
    };
    if (contentView_) visit(contentView_);
    if (serverWindow_) serverWindow_->setNeedsDisplay();
}

void Window::setViewsNeedDisplay() {
    if (serverWindow_) serverWindow_->setNeedsDisplay();
}

void Window::notify(const std::string& name) {
    // Every window notification goes to the default center with the window as object.
    NotificationCenter::defaultCenter().post(name, sharedFromThis<Window>());
}

std::string Window::description() const { return Responder::description(); }

}  // namespace platform

// ---- events -------------------------------------------------------------------------------------

namespace platform {

namespace {

void collectTrackingAreas(const ViewPtr& view, std::vector<std::pair<ViewPtr, TrackingAreaPtr>>& out) {
    // A hidden view's subtree contributes no areas.
    if (view->isHidden()) return;
    for (auto& area : view->trackingAreas()) out.emplace_back(view, area);
    for (auto& sub : view->subviews()) collectTrackingAreas(sub, out);
}

// Recognisers of `kind` on the view and its ancestors, innermost first.
std::vector<GestureRecognizerPtr> recognizers(ViewPtr view, GestureRecognizer::Kind kind) {
    // Only enabled recognisers of the kind, from the view outward.
    std::vector<GestureRecognizerPtr> out;
    for (; view; view = view->superview())
        for (auto& r : view->gestureRecognizers())
            if (r->kind() == kind && r->isEnabled) out.push_back(r);
    return out;
}

}  // namespace

void Window::sendEvent(const EventPtr& event) {
    if (!event) return;
    auto self = sharedFromThis<Window>();
    // The event is tied to this window before dispatch.
    event->setWindow(self);
    Point p = event->locationInWindow();
    switch (event->type()) {
        case EventType::LeftMouseDown:
        case EventType::RightMouseDown: {
            if (ignoresMouseEvents || !contentView_) return;
            // The content view sits at the window origin, so the window point serves as its
            // superview coordinates.
            auto hit = contentView_->hitTest(p);
            // The pressed view is recorded even when nothing was hit, so the drags and release
            // that follow go to it, or nowhere, rather than to whatever is under the pointer
            // later.
            mouseDownView_ = hit;
            lastMouse_ = p;
            if (!hit) return;
            // Right-button presses skip gesture recognisers.
            if (event->type() == EventType::RightMouseDown) return hit->rightMouseDown(event);
            // Press recognisers begin before the view's own mouseDown.
            for (auto& r : recognizers(hit, GestureRecognizer::Kind::Press))
                r->transition(GestureRecognizer::State::Began, p);
            hit->mouseDown(event);
            return;
        }
        case EventType::LeftMouseDragged: {
            auto view = mouseDownView_.lock();
            if (!view) return;
            // The first drag begins a pan with zero translation; later drags report Changed with
            // the offset from the press point, as lastMouse_ is set only on mouse down. Example: a
            // press at (10, 10), then drags at (15, 12) and (20, 18), give (0, 0) then (10, 8). A
            // recogniser whose delegate refused stays Possible and tries to begin again on the
            // next drag.
            for (auto& r : recognizers(view, GestureRecognizer::Kind::Pan)) {
                bool began = r->state() != GestureRecognizer::State::Possible;
                r->translation = {p.x - lastMouse_.x, p.y - lastMouse_.y};
                if (!began) r->translation = {0, 0};
                r->transition(began ? GestureRecognizer::State::Changed : GestureRecognizer::State::Began, p);
            }
            view->mouseDragged(event);
            return;
        }
        case EventType::LeftMouseUp: {
            auto view = mouseDownView_.lock();
            // Cleared first so later events no longer reach the released view.
            mouseDownView_.reset();
            if (!view) return;
            bool panned = false;
            // Pans and presses under way end at the release point; any pan under way rules out a
            // click.
            for (auto& r : recognizers(view, GestureRecognizer::Kind::Pan))
                if (r->state() != GestureRecognizer::State::Possible) {
                    panned = true;
                    r->transition(GestureRecognizer::State::Ended, p);
                }
            for (auto& r : recognizers(view, GestureRecognizer::Kind::Press))
                if (r->state() != GestureRecognizer::State::Possible) r->transition(GestureRecognizer::State::Ended, p);
            // A click is a press and release inside the same view, without a pan in between.
            auto hit = contentView_ ? contentView_->hitTest(p) : nullptr;
            // The click count must reach each recogniser's numberOfClicksRequired; the view's own
            // mouseUp comes after all recognisers.
            if (!panned && hit && (hit == view || hit->isDescendantOf(view)))
                for (auto& r : recognizers(view, GestureRecognizer::Kind::Click))
                    if (event->clickCount() >= r->numberOfClicksRequired)
                        r->transition(GestureRecognizer::State::Ended, p);
            view->mouseUp(event);
            return;
        }
        case EventType::MouseMoved: {
            if (!contentView_) return;
            std::vector<std::pair<ViewPtr, TrackingAreaPtr>> areas;
            collectTrackingAreas(contentView_, areas);
            for (auto& [view, area] : areas) {
                // Each area's rect is tested in its own view's coordinates.
                Point local = view->convertPointFrom(p, nullptr);
                bool inside = area->rect().contains(local);
                auto owner = std::dynamic_pointer_cast<Responder>(area->owner());
                // Areas whose owner is not a Responder are skipped, and their inside state is left
                // unchanged.
                if (!owner) continue;
                // Entered and exited fire only when the remembered inside state flips; moved
                // events fire on every move inside.
                if ((area->options() & TrackingAreaOptions::MouseEnteredAndExited) && inside != area->mouseInside) {
                    area->mouseInside = inside;
                    if (inside)
                        owner->mouseEntered(event);
                    else
                        owner->mouseExited(event);
                }
                if ((area->options() & TrackingAreaOptions::MouseMoved) && inside) owner->mouseMoved(event);
            }
            return;
        }
        case EventType::ScrollWheel: {
            if (!contentView_) return;
            // Scrolls go only to the hit view.
            if (auto hit = contentView_->hitTest(p)) hit->scrollWheel(event);
            return;
        }
        case EventType::KeyDown:
        case EventType::KeyUp:
        case EventType::FlagsChanged: {
            auto responder = firstResponder();
            // Without a first responder the window takes key events itself.
            if (!responder) responder = self;
            if (event->type() == EventType::KeyDown)
                responder->keyDown(event);
            else if (event->type() == EventType::KeyUp)
                responder->keyUp(event);
            else
                responder->flagsChanged(event);
            return;
        }
        default: return;
    }
}

bool Window::dispatchApplicationEvent(EventPtr event) {
    if (!event) return false;
    // The event's window is read before local monitors run, since a monitor may return null to
    // consume the event or return a different event.
    auto target = event->window();
    event = EventMonitor::dispatchLocal(std::move(event));
    if (!event) return false;
    // The target falls back from the original window to the returned event's window, then to the
    // key window; true is returned only when the event was delivered.
    if (!target) target = event->window();
    if (!target) target = keyWindow();
    if (!target) return false;
    target->sendEvent(event);
    return true;
}

}  // namespace platform

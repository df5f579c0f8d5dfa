/*
 * Draws the custom title-bar buttons and runs the row that holds them. Each button observes the
 * key and full-screen notifications of its window and redraws from its kind, key, hover and
 * full-screen flags, using a palette per kind that can be overridden with greys. Inside an
 * XQWindowOperateView the buttons do not track the mouse themselves: the row's tracking area sets
 * hover on all of them at once, and every click reaches opreateButtonClicked through the row's
 * named action. Closures given to the notification centre, the main queue and actions hold weak
 * pointers.
 */
#include "XQKit/XQWindowButton.h"

#include "XQKit/ViewExtension.h"
#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Gradient.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessInfo.h"

using namespace platform;

namespace XQKit {

// Raw values follow the enum order, from 0 for close to 3 for exitFullScreen; 4 and above give
// nothing.
std::optional<XQWindowButtonType> XQWindowButtonTypeFromRaw(std::uint8_t raw) {
    if (raw > 3) return std::nullopt;
    return static_cast<XQWindowButtonType>(raw);
}

// ---- the button -------------------------------------------------------------------------------------

XQWindowButtonPtr XQWindowButton::make(XQWindowButtonType type) {
    auto button = View::make<XQWindowButton>(Rect{});
    button->setButtonType(type);
    return button;
}

void XQWindowButton::didCreate() {
    XQControl::didCreate();
    // The default handler divides each channel by 255, so the close start colour 255, 95, 86
    // becomes about 1.0, 0.373, 0.337.
    RGBA = [](double red, double green, double blue, double alpha) {
        return Color::rgb(red / 255.0, green / 255.0, blue / 255.0, alpha);
    };
    std::weak_ptr<XQWindowButton> weak = sharedFromThis<XQWindowButton>();
    // Each action copies weak, so an action whose button is gone does nothing and does not keep
    // the button alive.
    auto define = [&](const char* name, void (XQWindowButton::*method)()) {
        defineAction(name, [weak, method](const ObjectPtr&) {
            if (auto button = weak.lock()) ((*button).*method)();
        });
    };
    define("windowDidBecomeActive:", &XQWindowButton::windowDidBecomeActive);
    define("windowDidResignActive:", &XQWindowButton::windowDidResignActive);
    define("windowDidFullScreen:", &XQWindowButton::windowDidFullScreen);
    define("windowDidExitFullScreen:", &XQWindowButton::windowDidExitFullScreen);
}

XQWindowButton::~XQWindowButton() { stopObservingWindow(); }

// Clearing hover means that a switch between fullScreen and exitFullScreen shows no glyph until
// hover is set again.
void XQWindowButton::setButtonType(XQWindowButtonType type) {
    buttonType_ = type;
    setIsHover(false);
    setNeedsDisplay(true);
}

void XQWindowButton::setIgnoreMouseHover(bool ignore) {
    ignoreMouseHover_ = ignore;
    updateTrackingAreas();
}

void XQWindowButton::setIsActive(bool active) {
    isActive_ = active;
    setNeedsDisplay(true);
}

void XQWindowButton::setIsHover(bool hover) {
    isHover_ = hover;
    setNeedsDisplay(true);
}

void XQWindowButton::windowDidBecomeActive() { setIsActive(true); }

void XQWindowButton::windowDidResignActive() { setIsActive(false); }

// In full screen the minimise button is disabled and drawn grey with no glyph; the other kinds
// only redraw.
void XQWindowButton::windowDidFullScreen() {
    isWindowFullScreen_ = true;
    setNeedsDisplay(true);
    if (buttonType_ == XQWindowButtonType::minimize) setEnabled(false);
}

void XQWindowButton::windowDidExitFullScreen() {
    isWindowFullScreen_ = false;
    setNeedsDisplay(true);
    if (buttonType_ == XQWindowButtonType::minimize) setEnabled(true);
}

void XQWindowButton::stopObservingWindow() {
    for (const auto& token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
    observers_.clear();
}

// The old window's observers are dropped first. Moving to another window leaves only the new
// window's four observers, and leaving every window leaves none.
void XQWindowButton::viewDidMoveToWindow() {
    XQControl::viewDidMoveToWindow();
    stopObservingWindow();
    auto window = this->window();
    if (!window) return;
    std::weak_ptr<XQWindowButton> weak = sharedFromThis<XQWindowButton>();
    auto observe = [&](const std::string& name, void (XQWindowButton::*method)()) {
        observers_.push_back(
            NotificationCenter::defaultCenter().addObserver(name, window, nullptr, [weak, method](const Notification&) {
                if (auto button = weak.lock()) ((*button).*method)();
            }));
    };
    observe(WindowNotification::DidBecomeKey, &XQWindowButton::windowDidBecomeActive);
    observe(WindowNotification::DidResignKey, &XQWindowButton::windowDidResignActive);
    observe(WindowNotification::DidEnterFullScreen, &XQWindowButton::windowDidFullScreen);
    observe(WindowNotification::DidExitFullScreen, &XQWindowButton::windowDidExitFullScreen);
}

// Old areas are removed first so they never pile up. With ignoreMouseHover set the button gets no
// area, which is how row buttons leave hover to the row.
void XQWindowButton::updateTrackingAreas() {
    XQControl::updateTrackingAreas();
    auto self = sharedFromThis<XQWindowButton>();
    removeAllTrackingAreas(self);
    if (!ignoreMouseHover_) addMouseTracking(self);
}

void XQWindowButton::mouseEntered(const EventPtr& event) {
    // Inside a row, hover comes from the row's setAllHover, so only the base behaviour runs here.
    if (std::dynamic_pointer_cast<XQWindowOperateView>(superview())) return XQControl::mouseEntered(event);
    setIsHover(true);
}

void XQWindowButton::mouseExited(const EventPtr& event) {
    if (std::dynamic_pointer_cast<XQWindowOperateView>(superview())) return XQControl::mouseExited(event);
    setIsHover(false);
}

ColorPtr XQWindowButton::rgba(double red, double green, double blue) const {
    // A handler that answers null falls back to the plain divide-by-255 formula.
    if (RGBA)
        if (auto color = RGBA(red, green, blue, 1.0)) return color;
    return Color::rgb(red / 255.0, green / 255.0, blue / 255.0, 1.0);
}

void XQWindowButton::draw(GraphicsContext& g, const Rect& dirtyRect) {
    XQControl::draw(g, dirtyRect);
    Size size = bounds().size;
    double W = size.width, H = size.height;
    // Written as !(W > 1) so that a NaN size also draws nothing; a size of 1 or less leaves no
    // room for the inset disc.
    if (!(W > 1) || !(H > 1)) return;

    struct Palette {
        double start[3], end[3], outline[3], glyph[3];
    };
    Palette p;
    // Each palette holds the gradient start and end, the outline and the glyph colour; fullScreen
    // and exitFullScreen share the green one.
    switch (buttonType_) {
        case XQWindowButtonType::close: p = {{255, 95, 86}, {255, 99, 91}, {226, 62, 55}, {118, 52, 51}}; break;
        case XQWindowButtonType::minimize: p = {{255, 189, 46}, {255, 197, 47}, {223, 157, 24}, {153, 88, 1}}; break;
        default: p = {{39, 201, 63}, {39, 208, 65}, {46, 176, 60}, {1, 100, 0}}; break;
    }
    auto set = [](double(&to)[3], double r, double gr, double b) { to[0] = r, to[1] = gr, to[2] = b; };
    bool minimizeInFullScreen = buttonType_ == XQWindowButtonType::minimize && isWindowFullScreen_;
    // Greys replace the disc colours but never the glyph colour. A minimise button in full screen
    // takes the lighter grey, and a button that is neither active nor hovered takes the darker
    // one, so hovering shows the real colours even in an inactive window.
    if (minimizeInFullScreen) {
        set(p.start, 94, 98, 94), set(p.end, 90, 94, 90), set(p.outline, 80, 80, 80);
    } else if (!isActive_ && !isHover_) {
        set(p.start, 79, 83, 79), set(p.end, 75, 79, 75), set(p.outline, 65, 65, 65);
    }
    auto color = [&](const double(&c)[3]) { return rgba(c[0], c[1], c[2]); };

    // The disc is inset by half a point so the 0.5-wide outline stays inside the bounds; at 13 by
    // 13 the oval is 12 by 12 from 0.5, 0.5.
    auto disc = BezierPath::oval({0.5, 0.5, W - 1, H - 1});
    if (auto gradient = Gradient::make(color(p.start), color(p.end))) gradient->drawInPath(g, *disc, Point{0, 0});
    g.setColor(color(p.outline));
    disc->lineWidth = 0.5;
    g.strokePath(*disc);
    // A glyph appears only while the button is hovered, and never on the greyed minimise button.
    if (minimizeInFullScreen || !isHover_) return;

    g.setColor(color(p.glyph));
    auto glyph = BezierPath::make();
    switch (buttonType_) {
        case XQWindowButtonType::close:
            // An X spanning 30% to 70% of each side: at 13 points the strokes run from 3.9 to 9.1.
            glyph->moveTo({0.3 * W, 0.3 * H});
            glyph->lineTo({0.7 * W, 0.7 * H});
            glyph->moveTo({0.7 * W, 0.3 * H});
            glyph->lineTo({0.3 * W, 0.7 * H});
            glyph->lineWidth = 2;
            g.strokePath(*glyph);
            break;
        case XQWindowButtonType::minimize:
            // Antialiasing is off only for this horizontal stroke and is turned back on
            // afterwards, so later drawing in the context is unaffected.
            g.setShouldAntialias(false);
            glyph->moveTo({0.25 * W, 0.5 * H});
            glyph->lineTo({0.75 * W, 0.5 * H});
            glyph->lineWidth = 2;
            g.strokePath(*glyph);
            g.setShouldAntialias(true);
            break;
        case XQWindowButtonType::fullScreen:
            // Drawing runs y-up, so this triangle has its right angle at the upper left and the
            // next one at the lower right, both pointing outward.
            glyph->moveTo({0.25 * W, 0.75 * H});
            glyph->lineTo({0.25 * W, H / 3});
            glyph->lineTo({2 * W / 3, 0.75 * H});
            glyph->close();
            glyph->moveTo({0.75 * W, 0.25 * H});
            glyph->lineTo({0.75 * W, 2 * H / 3});
            glyph->lineTo({W / 3, 0.25 * H});
            glyph->close();
            g.fillPath(*glyph);
            break;
        case XQWindowButtonType::exitFullScreen:
            // The right angles sit at 0.48, 0.52 and 0.52, 0.48 of the size, just beside the
            // centre, so these triangles point inward.
            glyph->moveTo({0.1 * W, 0.52 * H});
            glyph->lineTo({0.48 * W, 0.52 * H});
            glyph->lineTo({0.48 * W, 0.9 * H});
            glyph->close();
            glyph->moveTo({0.9 * W, 0.48 * H});
            glyph->lineTo({0.52 * W, 0.48 * H});
            glyph->lineTo({0.52 * W, 0.1 * H});
            glyph->close();
            g.fillPath(*glyph);
            break;
    }
}

// ---- the row ----------------------------------------------------------------------------------------

XQWindowOperateViewPtr XQWindowOperateView::make(const std::vector<XQWindowButtonType>& types) {
    auto row = View::make<XQWindowOperateView>();
    row->setButtonTypes(types);
    return row;
}

void XQWindowOperateView::didCreate() {
    View::didCreate();
    // Sizes are read once here from the system version (26.0 or later); later rebuilds and layouts
    // use whatever the fields hold.
    bool tahoe = ProcessInfo::processInfo().isOperatingSystemAtLeast({26, 0, 0});
    buttonWH = tahoe ? 14.5 : 13.0;
    buttonMargin = tahoe ? 9.0 : 7.5;
    std::weak_ptr<XQWindowOperateView> weak = sharedFromThis<XQWindowOperateView>();
    defineAction("opreateButtonClicked", [weak](const ObjectPtr& sender) {
        auto row = weak.lock();
        auto button = std::dynamic_pointer_cast<XQWindowButton>(sender);
        if (row && button) row->opreateButtonClicked(button);
    });
}

void XQWindowOperateView::setButtonTypes(std::optional<std::vector<XQWindowButtonType>> types) {
    buttonTypes_ = std::move(types);
    addBtns();
}

XQWindowButtonPtr XQWindowOperateView::button(XQWindowButtonType type) const {
    // Returns the first match in subview order, so a button currently showing exitFullScreen is
    // not found by a search for fullScreen.
    for (const auto& view : subviews())
        if (auto button = std::dynamic_pointer_cast<XQWindowButton>(view); button && button->buttonType() == type)
            return button;
    return nullptr;
}

void XQWindowOperateView::addBtns() {
    auto self = sharedFromThis<XQWindowOperateView>();
    // Every subview is removed, not only buttons; an absent list leaves the row empty with its
    // frame unchanged.
    removeAllSubviews(self);
    if (!buttonTypes_) return;
    for (auto type : *buttonTypes_) {
        if (type == XQWindowButtonType::exitFullScreen) continue;
        auto button = View::make<XQWindowButton>(Rect{});
        button->setButtonType(type);
        // Row buttons ignore hover and send the row's named action, so both hover and clicks go
        // through the row.
        button->setIgnoreMouseHover(true);
        button->setTarget(self);
        button->setAction("opreateButtonClicked");
        addSubview(button);
    }
    // Skipped entries still take their place; an empty list makes an empty row, not a negative one.
    double count = static_cast<double>(buttonTypes_->size());
    // With three types at 13.0 and 7.5 the width is 20.5 * 3 - 7.5 = 54; the height is always 15.
    double width = std::max(0.0, (buttonWH + buttonMargin) * count - buttonMargin);
    setFrame({frame().origin, {width, 15}});
}

void XQWindowOperateView::layout() {
    View::layout();
    // Buttons are centred vertically in the flipped row and placed left to right in subview order;
    // at height 15 and size 13.0 the top is 1. Subviews that are not buttons get no frame and do
    // not advance x.
    double y = (bounds().height() - buttonWH) / 2;
    double x = 0;
    for (const auto& view : subviews()) {
        if (!std::dynamic_pointer_cast<XQWindowButton>(view)) continue;
        view->setFrame({x, y, buttonWH, buttonWH});
        x += buttonWH + buttonMargin;
    }
}

void XQWindowOperateView::updateTrackingAreas() {
    View::updateTrackingAreas();
    auto self = sharedFromThis<XQWindowOperateView>();
    removeAllTrackingAreas(self);
    // The row always tracks the mouse, because it drives hover for all its buttons.
    addMouseTracking(self);
}

void XQWindowOperateView::setAllHover(bool hover) {
    for (const auto& view : subviews())
        if (auto button = std::dynamic_pointer_cast<XQWindowButton>(view)) button->setIsHover(hover);
}

void XQWindowOperateView::mouseEntered(const EventPtr&) { setAllHover(true); }

void XQWindowOperateView::mouseExited(const EventPtr&) { setAllHover(false); }

void XQWindowOperateView::viewDidMoveToWindow() {
    View::viewDidMoveToWindow();
    if (!window()) return;
    std::weak_ptr<XQWindowOperateView> weak = sharedFromThis<XQWindowOperateView>();
    // Half a second after the row joins a window, its fullScreen button takes the exit look if the
    // window is already full screen; a row freed or removed from the window by then does nothing.
    dispatch::main().asyncAfter(0.5, [weak] {
        auto row = weak.lock();
        if (!row) return;
        auto window = row->window();
        if (!window || !(window->styleMask() & WindowStyleMask::FullScreen)) return;
        if (auto button = row->button(XQWindowButtonType::fullScreen))
            button->setButtonType(XQWindowButtonType::exitFullScreen);
    });
}

void XQWindowOperateView::opreateButtonClicked(const XQWindowButtonPtr& sender) {
    if (!sender) return;
    auto window = this->window();
    std::weak_ptr<XQWindowButton> weakSender = sender;
    auto becomeAfterToggle = [&](XQWindowButtonType next) {
        // A row outside any window has nothing to toggle, so its button keeps showing the truth.
        if (!window) return;
        window->toggleFullScreen();
        // The look switches 0.2 seconds after the toggle, through a weak pointer, so a freed
        // button is left alone.
        dispatch::main().asyncAfter(0.2, [weakSender, next] {
            if (auto button = weakSender.lock()) button->setButtonType(next);
        });
    };
    XQWindowButtonType type = sender->buttonType();
    switch (type) {
        case XQWindowButtonType::close:
            if (window) window->performClose();
            break;
        case XQWindowButtonType::minimize:
            if (window) window->miniaturize();
            break;
        case XQWindowButtonType::fullScreen: becomeAfterToggle(XQWindowButtonType::exitFullScreen); break;
        case XQWindowButtonType::exitFullScreen: becomeAfterToggle(XQWindowButtonType::fullScreen); break;
    }
    // Hover is cleared on every button after any click, and the handler runs even when the row has
    // no window.
    setAllHover(false);
    // The type is read before the delayed switch, so clicking fullScreen reports fullScreen, not
    // exitFullScreen.
    if (operateHandler) operateHandler(sender->buttonType());
}

}  // namespace XQKit

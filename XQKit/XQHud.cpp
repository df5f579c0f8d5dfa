/*
 * Shows a heads-up panel centred over a target window, or over the key window when none is given.
 * The target gets a nearly clear borderless backdrop window as a child, and the HUD window is a
 * child of that backdrop. The HUD's rounded, blurred content view holds an optional custom view
 * (an icon, a spinner or a progress ring) and a wrapping label; `layoutHud` sizes both and centres
 * the panel over the backdrop. Hiding detaches and closes both windows, then runs the completion
 * handler. The static `show…` functions create a HUD from the shared `config()`, and the instance
 * operations change the content of one already shown.
 */
#include "XQKit/XQHud.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "XQKit/XQResourceBundle.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/EventMonitor.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ProgressIndicator.h"
#include "platform/foundation/Dispatch.h"

using namespace platform;

namespace XQKit {

namespace {

// Side of every icon, spinner and progress ring, in points.
constexpr double kContentSide = 40;
// The label wraps at this width, so with 20 points of padding on each side the panel is at least
// 300 wide only when a custom view is wider or the panel is taller.
constexpr double kLabelWidth = 260;
// Above the target window and its panels, as pop-up menus are.
constexpr int kHudLevel = WindowLevel::PopUpMenu;
// These asserts fix the level and mask to the values the platform constants have here, so a change
// in those constants stops the build.
static_assert(kHudLevel == 101);
constexpr std::uint64_t kHudStyleMask = WindowStyleMask::Titled | WindowStyleMask::FullSizeContentView;
static_assert(kHudStyleMask == 0x8001);

// The tag chooses the image through `hudImageName`; any tag other than success or error leaves the
// view without an image.
ImageViewPtr iconView(int tag, XQHudStyle style) {
    auto view = View::make<ImageView>(Rect{0, 0, kContentSide, kContentSide});
    view->setTag(tag);
    setHudImage(view, style);
    return view;
}

// The style is resolved here because the ring only tells dark from everything else, so an
// unresolved `automatic` would always draw black.
std::shared_ptr<XQHudProgressView> progressView(float progress, XQHudStyle style) {
    auto view = View::make<XQHudProgressView>(Rect{0, 0, kContentSide, kContentSide});
    view->style = resolvedHudStyle(style);
    view->setProgress(progress);
    return view;
}

}  // namespace

// Raw values 0 to 2 are cast straight to a style; anything above 2 gives no style.
std::optional<XQHudStyle> XQHudStyleFromRaw(std::uint8_t raw) {
    if (raw > 2) return std::nullopt;
    return static_cast<XQHudStyle>(raw);
}

// Chooses the contrasting style: a dark application appearance gives a light HUD, and any other
// appearance, or no match at all, gives a dark one.
XQHudStyle resolvedHudStyle(XQHudStyle style) {
    if (style != XQHudStyle::automatic) return style;
    auto match = Appearance::applicationEffective()->bestMatch({AppearanceName::DarkAqua, AppearanceName::Aqua});
    return match && *match == AppearanceName::DarkAqua ? XQHudStyle::light : XQHudStyle::dark;
}

std::string hudImageName(int tag, XQHudStyle style) {
    const char* kind = tag == kXQHudSuccessTag ? "success" : tag == kXQHudErrorTag ? "error" : nullptr;
    if (!kind) return {};
    return std::string(kind) + (resolvedHudStyle(style) == XQHudStyle::dark ? "_white@2x.png" : "_black@2x.png");
}

ImagePtr hudImage(const std::string& fileName) { return XQResourceImage("XQHud", fileName); }

void setHudImage(const ImageViewPtr& imageView, XQHudStyle style) {
    if (!imageView) return;
    std::string name = hudImageName(imageView->tag(), style);
    if (!name.empty()) imageView->setImage(hudImage(name));
}

// The minimum and maximum RGB are set equal, so every pixel is forced to that colour while alpha
// keeps its 0 to 1 range. The colour follows the shared config's style, not the style of any one
// HUD.
FilterPtr spinnerColorFilter() {
    ColorPtr colour =
        resolvedHudStyle(XQHud::config().style) == XQHudStyle::light ? Color::black() : Color::whiteColor();
    RGBA c = colour->usingRGB()->components();
    auto filter = Filter::named("CIColorClamp");
    filter->setDefaults();
    filter->setValue("inputMinComponents", Value(Array{Value(c.red), Value(c.green), Value(c.blue), Value(0.0)}));
    filter->setValue("inputMaxComponents", Value(Array{Value(c.red), Value(c.green), Value(c.blue), Value(1.0)}));
    return filter;
}

// ---- the panel ------------------------------------------------------------------------------------

void XQHudContentView::didCreate() {
    // The view needs a layer for the corner radius, and `masksToBounds` makes that layer clip the
    // blur view to the rounded corners.
    setWantsLayer(true);
    layer()->cornerRadius = 10;
    layer()->masksToBounds = true;
}

const VisualEffectViewPtr& XQHudContentView::visualEffectView() {
    // Created on first use and inserted below the first existing subview, so the blur always sits
    // behind the label and the custom view.
    if (!visualEffectView_) {
        visualEffectView_ = View::make<VisualEffectView>(bounds());
        visualEffectView_->state = VisualEffectState::Active;
        visualEffectView_->blendingMode = VisualEffectBlendingMode::WithinWindow;
        // Starts out vibrant dark; `applyStyle` replaces this to match the HUD's style.
        visualEffectView_->setAppearance(Appearance::named(AppearanceName::VibrantDark));
        if (subviews().empty())
            addSubview(visualEffectView_);
        else
            addSubview(visualEffectView_, WindowOrderingMode::Below, subviews().front());
    }
    return visualEffectView_;
}

void XQHudContentView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    // Only resizes a blur view that already exists; `layout` is what creates it.
    if (visualEffectView_) visualEffectView_->setFrame(bounds());
}

void XQHudContentView::layout() { visualEffectView()->setFrame(bounds()); }

// ---- the progress ring ----------------------------------------------------------------------------

void XQHudProgressView::setProgress(float progress) {
    progress_ = progress;
    updateProgressText();
}

void XQHudProgressView::updateProgressText() {
    // NaN counts as nothing done.
    progress_ = std::isnan(progress_) ? 0.0f : std::clamp(progress_, 0.0f, 1.0f);
    progressText_ = std::to_string(static_cast<int>(progress_ * 100)) + "%";
    setNeedsDisplay(true);
}

void XQHudProgressView::draw(GraphicsContext& context, const Rect&) {
    ColorPtr colour = style == XQHudStyle::dark ? Color::whiteColor() : Color::black();
    Rect b = bounds();
    Point centre{b.midX(), b.midY()};
    // The outline ring sits 2 points inside half the height, and the filled wedge 3 points inside
    // that ring: a 40-point view gives R = 18 and r = 15.
    double R = b.height() / 2 - 2;
    double r = R - 3;
    context.setColor(colour);
    auto ring = BezierPath::make();
    ring->lineWidth = 2;
    ring->appendArc(centre, R, 0, 360);
    ring->close();
    context.strokePath(*ring);
    auto sector = BezierPath::make();
    sector->lineWidth = 2;
    // The arc starts at -90 degrees, so progress 0.25 spans -90 to 0. The two lines then go to the
    // centre and back to the arc's start point at (x, y - r), which closes the wedge.
    sector->appendArc(centre, r, -90, progress_ * 360.0 - 90);
    sector->lineTo(centre);
    sector->lineTo({centre.x, centre.y - r});
    sector->windingRule = WindingRule::NonZero;
    context.fillPath(*sector);
}

// ---- the HUD ----------------------------------------------------------------------------------------

XQHudConfig& XQHud::config() {
    // One configuration is shared by every HUD; it is read when a HUD is made or shown, so a
    // change affects only HUDs made or shown after it.
    static XQHudConfig instance;
    return instance;
}

XQHudPtr XQHud::make() {
    // The frame starts empty; `layoutHud` gives it a real one only once the HUD has a parent
    // window.
    auto hud = Window::make<XQHud>(Rect{}, kHudStyleMask, BackingStoreType::Buffered, true);
    hud->setUpHud();
    return hud;
}

void XQHud::setUpHud() {
    hudView_ = View::make<XQHudContentView>();
    textLabel_ = TextField::wrappingLabelWithString("");
    textLabel_->setFont(config().textFont ? config().textFont : Font::systemFont(16));
    textLabel_->preferredMaxLayoutWidth = kLabelWidth;
    textLabel_->maximumNumberOfLines = 100;
    textLabel_->textColor = Color::whiteColor();
    textLabel_->alignment = TextAlignment::Center;

    backgroundColor = Color::clear();
    isOpaque = false;
    hasShadow = false;
    level = kHudLevel;
    isReleasedWhenClosed = false;
    titlebarAppearsTransparent = true;
    titleVisibility = TitleVisibility::Hidden;
    // A panel, not a document window: the title bar's buttons are not shown.
    for (auto kind : {WindowButtonKind::Close, WindowButtonKind::Miniaturize, WindowButtonKind::Zoom})
        if (auto button = standardWindowButton(kind)) button->setHidden(true);
    contentView()->addSubview(hudView_);
    hudView_->addSubview(textLabel_);

    // When movable, a left-mouse drag on this HUD or on its backdrop moves the target window, the
    // backdrop's parent, by the drag delta. The y delta is subtracted because it runs opposite to
    // the frame's y axis. The monitor holds the HUD weakly and passes every event on unchanged.
    if (config().movable) {
        std::weak_ptr<XQHud> weak = sharedFromThis<XQHud>();
        monitor_ =
            EventMonitor::addLocalMonitor(EventMaskBits::LeftMouseDragged, [weak](const EventPtr& event) -> EventPtr {
                auto hud = weak.lock();
                if (!hud || !event) return event;
                auto window = event->window();
                auto backdrop = hud->parentWindow();
                if (!window || (window.get() != hud.get() && window != backdrop)) return event;
                if (auto target = backdrop ? backdrop->parentWindow() : nullptr) {
                    Rect frame = target->frame();
                    target->setFrameOrigin({frame.origin.x + event->deltaX(), frame.origin.y - event->deltaY()});
                }
                return event;
            });
    }
}

XQHud::~XQHud() {
    // Removes the drag monitor so that it stops running once the HUD is gone.
    if (monitor_) EventMonitor::removeMonitor(monitor_);
}

void XQHud::setStyle(XQHudStyle style) {
    style_ = style;
    applyStyle();
}

void XQHud::applyStyle() {
    // `automatic` is resolved once at this call and stored in its place, so a later change of
    // appearance does not restyle the HUD.
    if (style_ == XQHudStyle::automatic) style_ = resolvedHudStyle(XQHudStyle::automatic);
    hudView_->style = style_;
    hudView_->visualEffectView()->setAppearance(
        Appearance::named(style_ == XQHudStyle::dark ? AppearanceName::VibrantDark : AppearanceName::VibrantLight));
    textLabel_->textColor = style_ == XQHudStyle::dark ? Color::whiteColor() : Color::black();
    textLabel_->setNeedsDisplay(true);
}

void XQHud::setCustomView(const ViewPtr& view) {
    // The old view is removed first; passing null leaves only the label.
    if (customView_) customView_->removeFromSuperview();
    customView_ = view;
    if (customView_) hudView_->addSubview(customView_);
}

// Without a custom view, a 100×20 label gives a 140×60 panel with the label at (20, 20). With a
// 40×40 view it gives height 20+20+40+40 = 120 and width 140, with the view at (50, 20) and the
// label at (20, 80). The width is never less than the height.
void XQHud::layoutHud() {
    Size label{0, 0};
    // Empty text gives a zero-sized label, so a lone 40-point icon gets an 80×80 panel.
    if (!textLabel_->stringValue().empty())
        label = textLabel_->sizeThatFits({kLabelWidth, std::numeric_limits<double>::infinity()});
    textLabel_->setFrameSize(label);
    double width = 0, height = 0;
    if (!customView_) {
        double w = label.width + 40, h = label.height + 40;
        width = std::max(w, h);
        height = h;
        textLabel_->setFrameOrigin({20, 20});
    } else {
        Size custom = customView_->frame().size;
        height = (label.height > 0 ? label.height + 20 : 0) + custom.height + 40;
        double w = std::max(label.width, custom.width) + 40;
        width = std::max(w, height);
        customView_->setFrameOrigin({(width - custom.width) / 2, 20});
        textLabel_->setFrameOrigin({(width - label.width) / 2, custom.height + 40});
    }
    auto parent = parentWindow();
    // Without a parent window the sizes are computed, but neither the window frame nor the content
    // frame changes.
    if (!parent) return;
    Rect p = parent->frame();
    // Centres the panel over the parent's frame, which is the backdrop's.
    setFrame({{p.origin.x + (p.size.width - width) / 2, p.origin.y + (p.size.height - height) / 2}, {width, height}},
             true);
    hudView_->setFrame({0, 0, width, height});
}

void XQHud::scheduleHide(Seconds hideAfter) {
    // A missing, negative or NaN delay means no automatic hide, since NaN fails `>= 0`; a zero
    // delay hides on a later turn of the main queue.
    if (!hideAfter || !(*hideAfter >= 0)) return;
    auto self = sharedFromThis<XQHud>();
    // The block holds the HUD strongly, so it stays alive until the hide runs even if the caller
    // drops it.
    dispatch::main().asyncAfter(*hideAfter, [self] { hideHUD(self); });
}

// ---- class-level ----------------------------------------------------------------------------------

XQHudPtr XQHud::showCustomView(const ViewPtr& view, const std::string& text, const WindowPtr& to, Seconds hideAfter,
                               CompletionHandler completionHandler) {
    WindowPtr target = to ? to : Window::keyWindow();
    // With no window to show over, this returns a fresh HUD that has no parent, no text, no
    // completion and no timer; the given view and arguments go unused.
    if (!target) return make();

    auto backdrop = Window::make(Rect{}, WindowStyleMask::Borderless);
    backdrop->backgroundColor = Color::white(0, 0.001);
    backdrop->isOpaque = false;
    backdrop->hasShadow = false;
    backdrop->level = kHudLevel;
    // The backdrop takes the target's frame as it is now, at the HUD's level, as a child ordered
    // above the target.
    backdrop->setFrame(target->frame(), true);
    backdrop->isMovable = false;
    backdrop->isReleasedWhenClosed = false;
    target->addChildWindow(backdrop, WindowOrderingMode::Above);

    auto hud = make();
    // The style is applied before the HUD is parented and laid out.
    hud->setStyle(config().style);
    backdrop->addChildWindow(hud, WindowOrderingMode::Above);

    hud->textLabel_->setStringValue(text);
    hud->completionHandler_ = std::move(completionHandler);
    hud->setCustomView(view);
    hud->layoutHud();
    hud->scheduleHide(hideAfter);
    return hud;
}

XQHudPtr XQHud::showSuccess(const std::string& text, const WindowPtr& to, Seconds hideAfter,
                            CompletionHandler completionHandler) {
    return showCustomView(iconView(kXQHudSuccessTag, config().style), text, to, hideAfter,
                          std::move(completionHandler));
}

XQHudPtr XQHud::showError(const std::string& text, const WindowPtr& to, Seconds hideAfter,
                          CompletionHandler completionHandler) {
    return showCustomView(iconView(kXQHudErrorTag, config().style), text, to, hideAfter, std::move(completionHandler));
}

XQHudPtr XQHud::showText(const std::string& text, const WindowPtr& to, Seconds hideAfter,
                         CompletionHandler completionHandler) {
    return showCustomView(nullptr, text, to, hideAfter, std::move(completionHandler));
}

XQHudPtr XQHud::showLoading(const std::string& text, const WindowPtr& to) {
    auto spinner = View::make<ProgressIndicator>(Rect{0, 0, kContentSide, kContentSide});
    spinner->style = ProgressIndicatorStyle::Spinning;
    // The spinner is recoloured through the shared config's style.
    spinner->contentFilters = {spinnerColorFilter()};
    spinner->startAnimation();
    // No delay is passed, so a loading HUD stays until something hides it.
    return showCustomView(spinner, text, to);
}

XQHudPtr XQHud::showProgress(float progress, const std::optional<std::string>& text, const WindowPtr& to) {
    auto view = progressView(progress, config().style);
    // Without text, the ring's own text is shown: 0.3 shows "30%".
    return showCustomView(view, text ? *text : view->progressText(), to);
}

void XQHud::hideHUD(const XQHudPtr& hud) {
    if (!hud) return;
    // Detaches the backdrop from the target and the HUD from the backdrop before closing them, so
    // the target keeps no child windows from this HUD.
    if (auto backdrop = hud->parentWindow()) {
        if (auto target = backdrop->parentWindow()) target->removeChildWindow(backdrop);
        backdrop->removeChildWindow(hud);
        backdrop->close();
    }
    hud->close();
    if (hud->completionHandler_) {
        // The handler is copied first, so it stays alive while it runs even if the call replaces
        // `completionHandler_`.
        auto completion = hud->completionHandler_;
        completion();
    }
}

void XQHud::hideHUDForWindow(const WindowPtr& window) {
    WindowPtr target = window ? window : Window::keyWindow();
    if (!target) return;
    // Hiding detaches children, so walk a copy.
    auto children = target->childWindows();
    for (const auto& child : children) {
        if (auto hud = std::dynamic_pointer_cast<XQHud>(child))
            hideHUD(hud);
        else
            hideHUDForWindow(child);
    }
}

// ---- instance operations --------------------------------------------------------------------------

void XQHud::hide(Seconds after, CompletionHandler completionHandler) {
    // The handler is replaced even by an empty one. A missing or negative delay hides at once.
    completionHandler_ = std::move(completionHandler);
    if (after && *after >= 0)
        scheduleHide(after);
    else
        hideHUD(sharedFromThis<XQHud>());
}

void XQHud::showLoading(const std::string& text) {
    textLabel_->setStringValue(text);
    layoutHud();
}

void XQHud::showText(const std::string& text, Seconds hideAfter, CompletionHandler completionHandler) {
    setCustomView(nullptr);
    textLabel_->setStringValue(text);
    completionHandler_ = std::move(completionHandler);
    layoutHud();
    scheduleHide(hideAfter);
}

void XQHud::replaceWithIcon(int tag, const std::string& text, Seconds hideAfter, CompletionHandler completion) {
    // Whatever custom view is present is replaced by an icon in the HUD's current style.
    setCustomView(iconView(tag, style_));
    textLabel_->setStringValue(text);
    completionHandler_ = std::move(completion);
    layoutHud();
    scheduleHide(hideAfter);
}

void XQHud::showSuccess(const std::string& text, Seconds hideAfter, CompletionHandler completionHandler) {
    replaceWithIcon(kXQHudSuccessTag, text, hideAfter, std::move(completionHandler));
}

void XQHud::showError(const std::string& text, Seconds hideAfter, CompletionHandler completionHandler) {
    replaceWithIcon(kXQHudErrorTag, text, hideAfter, std::move(completionHandler));
}

void XQHud::showProgress(float progress, const std::optional<std::string>& text) {
    // An existing ring is updated in place; otherwise the current custom view, such as a spinner
    // or an icon, is replaced by a new ring in this HUD's style.
    auto ring = std::dynamic_pointer_cast<XQHudProgressView>(customView_);
    if (ring)
        ring->setProgress(progress);
    else {
        ring = progressView(progress, style_);
        setCustomView(ring);
    }
    // Without text, the label shows the ring's clamped percentage.
    textLabel_->setStringValue(text ? *text : ring->progressText());
    layoutHud();
}

}  // namespace XQKit

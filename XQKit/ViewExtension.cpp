/*
 * Free helpers for views, controls, screens and save panels; most do nothing or return an empty
 * value when given a null object. View helpers turn on layer backing before touching layer
 * properties. Gesture and click callbacks live in associated storage under private keys, and their
 * actions look up the current callback each time they fire. Screen accessors read the frame and
 * treat a null screen as a zero rectangle. Both save-panel helpers share one builder: one shows
 * the panel with a completion callback, and the other runs it modally and returns the response and
 * chosen URL.
 */
#include "XQKit/ViewExtension.h"

#include <algorithm>

namespace XQKit {

using namespace platform;

// ---- views --------------------------------------------------------------------------------------

ColorPtr bgColor(const ViewPtr& view) {
    // A view without a layer has no background colour to report.
    if (!view || !view->layer()) return nullptr;
    return view->layer()->backgroundColor;
}

void setBgColor(const ViewPtr& view, const ColorPtr& color) {
    if (!view) return;
    if (color) {
        // Layer backing is turned on before the layer is read, because the colour is stored on the
        // layer.
        view->setWantsLayer(true);
        view->layer()->backgroundColor = color;
    } else {
        // A null colour turns layer backing off, and the layer's colour is cleared if the layer is
        // still present.
        view->setWantsLayer(false);
        if (view->layer()) view->layer()->backgroundColor = nullptr;
    }
}

void removeAllSubviews(const ViewPtr& view) {
    if (!view) return;
    // Iterates over a copy, because removeFromSuperview changes the subviews list while the loop
    // runs.
    for (auto& sub : std::vector<ViewPtr>(view->subviews())) sub->removeFromSuperview();
}

void removeSubviews(const ViewPtr& view, const ViewClass& ofClass) {
    // A ViewClass without a matching function removes nothing.
    if (!view || !ofClass.matches) return;
    for (auto& sub : std::vector<ViewPtr>(view->subviews()))
        if (ofClass.matches(*sub)) sub->removeFromSuperview();
}

void addSubviews(const ViewPtr& view, const std::vector<ViewPtr>& subviews) {
    if (!view) return;
    for (auto& sub : subviews) view->addSubview(sub);
}

TrackingAreaPtr addMouseTrackingArea(const ViewPtr& view, Rect rect, const ObjectPtr& owner) {
    // The area reports entry and exit whether or not the window is active. It is made even for a
    // null view, and is then returned unattached.
    auto area = TrackingArea::make(rect, TrackingAreaOptions::MouseEnteredAndExited | TrackingAreaOptions::ActiveAlways,
                                   owner, std::nullopt);
    if (view) view->addTrackingArea(area);
    return area;
}

TrackingAreaPtr addMouseTracking(const ViewPtr& view) {
    if (!view) return nullptr;
    // Tracks the bounds as they are at this call, with the view itself as owner.
    return addMouseTrackingArea(view, view->bounds(), view);
}

void removeAllTrackingAreas(const ViewPtr& view) {
    if (!view) return;
    // Iterates over a copy for the same reason as removeAllSubviews.
    for (auto& area : std::vector<TrackingAreaPtr>(view->trackingAreas())) view->removeTrackingArea(area);
}

void setBorderColor(const ViewPtr& view, const ColorPtr& color) {
    if (!view) return;
    view->setWantsLayer(true);
    view->layer()->borderColor = color;
}

void setBorderWidth(const ViewPtr& view, double width) {
    if (!view) return;
    view->setWantsLayer(true);
    view->layer()->borderWidth = width;
}

void setBorder(const ViewPtr& view, const ColorPtr& color, double width) {
    setBorderColor(view, color);
    setBorderWidth(view, width);
}

void setCornerRadius(const ViewPtr& view, double radius) {
    if (!view) return;
    // Both the view and its layer clip, so content stays inside the rounded outline.
    view->clipsToBounds = true;
    view->setWantsLayer(true);
    view->layer()->masksToBounds = true;
    view->layer()->cornerRadius = radius;
}

void setCornerRadius(const ViewPtr& view, double radius, unsigned cornerMask) {
    setCornerRadius(view, radius);
    // Applied after the radius, so that only the corners in the mask are rounded.
    if (view) view->layer()->maskedCorners = cornerMask;
}

void setBorder(const ViewPtr& view, const ColorPtr& color, double width, double cornerRadius) {
    setBorder(view, color, width);
    setCornerRadius(view, cornerRadius);
}

ImagePtr thumbImage(const ViewPtr& view) {
    if (!view) return nullptr;
    // The representation is sized to the bounds and filled with the view's current drawing; the
    // result is null when it cannot be made.
    auto rep = view->bitmapImageRepForCachingDisplay(view->bounds());
    if (!rep) return nullptr;
    view->cacheDisplay(view->bounds(), rep);
    rep->setSize(view->bounds().size);
    return rep;
}

ViewControllerPtr vc(const ViewPtr& view) {
    // These three reach their result through the view's window, so a view that is not in a window
    // gives null.
    auto w = view ? view->window() : nullptr;
    return w ? w->contentViewController() : nullptr;
}

WindowControllerPtr wc(const ViewPtr& view) {
    auto w = view ? view->window() : nullptr;
    return w ? w->windowController() : nullptr;
}

ScreenPtr screen(const ViewPtr& view) {
    auto w = view ? view->window() : nullptr;
    return w ? w->screen() : nullptr;
}

bool isDark(const ViewPtr& view) {
    if (!view) return false;
    // bestMatch picks whichever of the two names the effective appearance is closer to; any answer
    // other than DarkAqua counts as light.
    auto match = view->effectiveAppearance()->bestMatch({AppearanceName::Aqua, AppearanceName::DarkAqua});
    return match && *match == AppearanceName::DarkAqua;
}

namespace {
const char kClickKey = 0, kPanKey = 0, kPressKey = 0;

void addGesture(const ViewPtr& view, GestureHandler handler, const ObjectPtr& delegate, GestureRecognizer::Kind kind,
                const char* key, const char* action) {
    if (!view) return;
    auto recognizer = std::make_shared<GestureRecognizer>(kind, view, action);
    if (delegate) recognizer->setDelegate(delegate);
    view->addGestureRecognizer(recognizer);
    // The handler replaces any earlier one under the same key, so recognisers added by earlier
    // calls of the same kind call the latest handler.
    view->setAssociated(key, std::move(handler));
    // The action finds the view through its recogniser, so the view holds no reference to itself.
    view->defineAction(action, [key](const ObjectPtr& sender) {
        // The sender must be a recogniser; the handler receives the recogniser's view and the
        // recogniser.
        auto r = std::dynamic_pointer_cast<GestureRecognizer>(sender);
        auto v = r ? r->view() : nullptr;
        if (!v) return;
        if (auto* h = v->associated<GestureHandler>(key); h && *h) (*h)(v, r);
    });
}
}  // namespace

void addClickGesture(const ViewPtr& view, GestureHandler handler, const ObjectPtr& delegate) {
    addGesture(view, std::move(handler), delegate, GestureRecognizer::Kind::Click, &kClickKey, "clickHandler:");
}

void addPanGesture(const ViewPtr& view, GestureHandler handler, const ObjectPtr& delegate) {
    addGesture(view, std::move(handler), delegate, GestureRecognizer::Kind::Pan, &kPanKey, "panHandler:");
}

void addPressGesture(const ViewPtr& view, GestureHandler handler, const ObjectPtr& delegate) {
    addGesture(view, std::move(handler), delegate, GestureRecognizer::Kind::Press, &kPressKey, "pressHandler:");
}

// ---- controls -----------------------------------------------------------------------------------

namespace {
const char kClickedKey = 0, kIgnoresKey = 0;
}

ClickedHandler clickedHandler(const std::shared_ptr<Control>& control) {
    if (!control) return {};
    auto* h = control->associated<ClickedHandler>(&kClickedKey);
    return h ? *h : ClickedHandler{};
}

void setClickedHandler(const std::shared_ptr<Control>& control, ClickedHandler handler) {
    if (!control) return;
    // The handler is stored first, and the action reads it again on each click.
    control->setAssociated(&kClickedKey, std::move(handler));
    std::weak_ptr<Control> weak = control;
    // Captured weakly, because the control is its own target and stores this action.
    control->defineAction("controlClicked", [weak](const ObjectPtr&) {
        auto c = weak.lock();
        if (!c) return;
        if (auto h = clickedHandler(c)) h(c);
    });
    control->setTarget(control);
    control->setAction("controlClicked");
}

bool ignoresMouseEvents(const std::shared_ptr<Control>& control) {
    if (!control) return false;
    const bool* b = control->associated<bool>(&kIgnoresKey);
    return b && *b;
}

void setIgnoresMouseEvents(const std::shared_ptr<Control>& control, bool ignores) {
    if (!control) return;
    // Every control's hit test consults the switch; the hook is attached once per process.
    static bool hooked = false;
    if (!hooked) {
        // The hook is attached once per process. From then on every control's hit test checks that
        // control's switch and reports no view when it is set.
        hooked = true;
        Control::hitTestHook().add([](Control& c, ViewPtr& result) {
            const bool* b = c.associated<bool>(&kIgnoresKey);
            if (b && *b) result = nullptr;
        });
    }
    control->setAssociated(&kIgnoresKey, ignores);
}

// ---- screens ------------------------------------------------------------------------------------

namespace {
// A null screen yields a zero rectangle, so every accessor below returns 0 for it.
Rect frameOf(const ScreenPtr& s) { return s ? s->frame() : Rect{}; }
}  // namespace

double x(const ScreenPtr& s) { return frameOf(s).origin.x; }
double y(const ScreenPtr& s) { return frameOf(s).origin.y; }
double width(const ScreenPtr& s) { return frameOf(s).size.width; }
double height(const ScreenPtr& s) { return frameOf(s).size.height; }
Size size(const ScreenPtr& s) { return frameOf(s).size; }
Point origin(const ScreenPtr& s) { return frameOf(s).origin; }
// Each centre coordinate is the origin plus half the size: a frame at (0, 0) sized 1440 × 900 has
// its centre at (720, 450).
Point center(const ScreenPtr& s) { return {centerX(s), centerY(s)}; }
double centerX(const ScreenPtr& s) { return x(s) + width(s) / 2; }
double centerY(const ScreenPtr& s) { return y(s) + height(s) / 2; }
double maxX(const ScreenPtr& s) { return x(s) + width(s); }
double maxY(const ScreenPtr& s) { return y(s) + height(s); }

bool isMain(const ScreenPtr& s) {
    // Compares pointers, so only the same screen object counts, and a null screen is never the
    // main one.
    auto main = Screen::main();
    return s && main && main == s;
}

std::optional<std::uint32_t> displayID(const ScreenPtr& s) {
    if (!s) return std::nullopt;
    const auto& description = s->deviceDescription();
    auto it = description.find("NSScreenNumber");
    if (it == description.end()) return std::nullopt;
    // The screen-number entry of the device description, as a 32-bit display ID. It is absent when
    // there is no screen or no such entry.
    return it->second.exactly<std::uint32_t>();
}

bool isBuiltin(const ScreenPtr& s) {
    auto id = displayID(s);
    return id && displayIsBuiltin(*id);
}

ScreenPtr builtinScreen() {
    // The first built-in screen in list order, or null when there is none.
    for (auto& s : Screen::screens())
        if (isBuiltin(s)) return s;
    return nullptr;
}

// ---- save panels --------------------------------------------------------------------------------

namespace {
SavePanelPtr makeSavePanel(const std::optional<std::string>& title, const std::optional<std::string>& message,
                           const std::optional<std::string>& prompt, const std::optional<std::string>& nameFieldLabel,
                           const std::optional<URL>& directoryURL, const std::string& nameFieldStringValue,
                           bool canCreateDirectories, bool canSelectHiddenExtension, bool showsHiddenFiles,
                           bool isExtensionHidden, const ViewPtr& accessoryView,
                           const std::optional<std::string>& identifier) {
    // The optional texts overwrite the panel's defaults only when given, while directoryURL and
    // identifier are assigned as they are, even when absent.
    auto panel = SavePanel::make();
    if (title) panel->title = *title;
    if (message) panel->message = *message;
    if (prompt) panel->prompt = *prompt;
    if (nameFieldLabel) panel->nameFieldLabel = *nameFieldLabel;
    panel->nameFieldStringValue = nameFieldStringValue;
    panel->directoryURL = directoryURL;
    panel->canCreateDirectories = canCreateDirectories;
    panel->canSelectHiddenExtension = canSelectHiddenExtension;
    panel->isExtensionHidden = isExtensionHidden;
    panel->showsHiddenFiles = showsHiddenFiles;
    panel->accessoryView = accessoryView;
    panel->identifier = identifier;
    return panel;
}
}  // namespace

SavePanelPtr SavePanelExtension::save(const WindowPtr& window, const std::optional<std::string>& title,
                                      const std::optional<std::string>& message,
                                      const std::optional<std::string>& prompt,
                                      const std::optional<std::string>& nameFieldLabel,
                                      const std::optional<URL>& directoryURL, const std::string& nameFieldStringValue,
                                      bool canCreateDirectories, bool canSelectHiddenExtension, bool showsHiddenFiles,
                                      bool isExtensionHidden, const ViewPtr& accessoryView,
                                      const std::optional<std::string>& identifier, Handler handler) {
    auto panel =
        makeSavePanel(title, message, prompt, nameFieldLabel, directoryURL, nameFieldStringValue, canCreateDirectories,
                      canSelectHiddenExtension, showsHiddenFiles, isExtensionHidden, accessoryView, identifier);
    // The completion holds the panel weakly so it does not keep the panel alive, and reads the URL
    // only when the user finishes.
    std::weak_ptr<SavePanel> weak = panel;
    auto finish = [weak, handler](long response) {
        auto p = weak.lock();
        // A null handler is not called, and a panel that has already gone gives no URL.
        if (handler) handler(response, p ? p->url() : std::nullopt);
    };
    // With a window the panel runs as that window's sheet, otherwise as a free-standing panel;
    // either way the call returns the panel at once.
    if (window)
        panel->beginSheetModal(window, finish);
    else
        panel->begin(finish);
    return panel;
}

std::pair<long, std::optional<URL>> SavePanelExtension::save(
    const std::optional<std::string>& title, const std::optional<std::string>& message,
    const std::optional<std::string>& prompt, const std::optional<std::string>& nameFieldLabel,
    const std::optional<URL>& directoryURL, const std::string& nameFieldStringValue, bool canCreateDirectories,
    bool canSelectHiddenExtension, bool showsHiddenFiles, bool isExtensionHidden, const ViewPtr& accessoryView,
    const std::optional<std::string>& identifier) {
    auto panel =
        makeSavePanel(title, message, prompt, nameFieldLabel, directoryURL, nameFieldStringValue, canCreateDirectories,
                      canSelectHiddenExtension, showsHiddenFiles, isExtensionHidden, accessoryView, identifier);
    // Blocks until the user closes the panel, and only then reads the URL.
    long response = panel->runModal();
    return {response, panel->url()};
}

}  // namespace XQKit

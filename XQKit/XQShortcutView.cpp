/*
 * Implements the shortcut recorder. The three buttons are made lazily and added in didCreate, and
 * a click on the main button toggles recording. Recording installs key and mouse event monitors;
 * the key handler turns each event into a candidate shortcut and runs it through the shared
 * manager's checks in order: modifier rule, system clash, then Option rule. An accepted candidate
 * replaces the view's shortcut and is reported through changedHandler, while a refused one beeps
 * with a HUD or raises the Accessibility alert. Recording pauses the view's current shortcut in
 * the manager, and ending it resumes every paused shortcut.
 */
#include "XQKit/XQShortcutView.h"

#include "XQKit/XQHud.h"
#include "XQKit/XQResourceBundle.h"
#include "platform/appkit/Appearance.h"
#include "platform/appkit/EventMonitor.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/KeyCodes.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/system/AlertVolume.h"

using namespace platform;

namespace XQKit {

namespace {

// Both key presses and modifier changes reach the recorder, so a modifier held alone can be shown
// before the key arrives.
constexpr EventMask kKeyMask = EventMaskBits::KeyDown | EventMaskBits::FlagsChanged;
// Only left clicks end recording; other mouse buttons are ignored by the click monitors.
constexpr EventMask kMouseMask = EventMaskBits::LeftMouseDown;

ImagePtr shortcutImage(const std::string& fileName) { return XQResourceImage("XQShortcutManager", fileName); }

}  // namespace

void XQShortcutView::didCreate() {
    // The action closures capture only a weak pointer, so they own no reference to the view and do
    // nothing once it is gone.
    std::weak_ptr<XQShortcutView> weak = sharedFromThis<XQShortcutView>();
    defineAction("beginEdit:", [weak](const ObjectPtr& sender) {
        if (auto view = weak.lock()) view->beginEdit(sender);
    });
    defineAction("recoverShortcut", [weak](const ObjectPtr&) {
        if (auto view = weak.lock()) view->recoverShortcut();
    });
    defineAction("clearShortcut", [weak](const ObjectPtr&) {
        if (auto view = weak.lock()) view->clearShortcut();
    });
    setWantsLayer(true);
    addSubview(shortcutBtn());
    addSubview(recoverBtn());
    addSubview(clearBtn());
}

// Removes any monitors still installed. When the view has a shortcut it resumes every paused
// shortcut in the manager, not only its own, which covers a view destroyed while recording.
XQShortcutView::~XQShortcutView() {
    for (const auto& monitor : monitorArr_) EventMonitor::removeMonitor(monitor);
    monitorArr_.clear();
    if (shortcut_) XQShortcutManager::shared().continueMonitorAllShortcuts();
}

void XQShortcutView::setShortcut(const XQShortcutPtr& shortcut) {
    shortcut_ = shortcut;
    setNeedsDisplay(true);
}

void XQShortcutView::setConfig(const XQShortcutConfigPtr& config) {
    config_ = config;
    setNeedsDisplay(true);
}

XQShortcutConfigPtr XQShortcutView::effectiveConfig() const {
    return config_ ? config_ : XQShortcutManager::shared().config();
}

// Made on first use with this view as the target of "beginEdit:". Its push-on/push-off state
// mirrors recording, which is why setRecording sets the state explicitly.
const ButtonPtr& XQShortcutView::shortcutBtn() {
    if (!shortcutBtn_) {
        shortcutBtn_ = Button::withTitle("", sharedFromThis<XQShortcutView>(), "beginEdit:");
        shortcutBtn_->setButtonType(ButtonType::PushOnPushOff);
        shortcutBtn_->setState(ControlState::Off);
    }
    return shortcutBtn_;
}

const ButtonPtr& XQShortcutView::recoverBtn() {
    if (!recoverBtn_) {
        // Starts with the white icon; updateBtnsImage swaps it for the tone the current style
        // needs.
        recoverBtn_ = Button::withImage(shortcutImage("shortcut_recover_white_icon@2x.png"),
                                        sharedFromThis<XQShortcutView>(), "recoverShortcut");
        recoverBtn_->toolTip = localizedShortcutText("End editing");
        recoverBtn_->setBordered(false);
        recoverBtn_->setHidden(true);
    }
    return recoverBtn_;
}

const ButtonPtr& XQShortcutView::clearBtn() {
    if (!clearBtn_) {
        clearBtn_ = Button::withImage(shortcutImage("shortcut_close_white_icon@2x.png"),
                                      sharedFromThis<XQShortcutView>(), "clearShortcut");
        clearBtn_->toolTip = localizedShortcutText("Delete shortcut");
        clearBtn_->setBordered(false);
        clearBtn_->setHidden(true);
    }
    return clearBtn_;
}

// ---- recording --------------------------------------------------------------------------------------

void XQShortcutView::setRecording(bool recording) {
    // Each call, even with an unchanged value, refreshes the title and re-runs the show/hide,
    // first-responder and monitor steps. addMonitors clears any earlier set, so a repeated true
    // installs no duplicates.
    recording_ = recording;
    updateBtnTitle();
    auto window = this->window();
    if (recording_) {
        shortcutBtn()->setState(ControlState::On);
        clearBtn()->setHidden(false);
        recoverBtn()->setHidden(false);
        if (window) window->makeFirstResponder(shortcutBtn());
        addMonitors();
    } else {
        shortcutBtn()->setState(ControlState::Off);
        clearBtn()->setHidden(true);
        recoverBtn()->setHidden(true);
        if (window) window->makeFirstResponder(nullptr);
        removeMonitors();
    }
}

// Toggles, so a second click on the button while recording ends it.
void XQShortcutView::beginEdit(const ObjectPtr&) { setRecording(!recording_); }

void XQShortcutView::recoverShortcut() { setRecording(false); }

// Unregisters before clearing the field, because the manager's map is keyed by the shortcut. The
// handler is then told with a null shortcut.
void XQShortcutView::deleteShortcut() {
    if (!shortcut_) return;
    XQShortcutManager::shared().unregister(shortcut_);
    setShortcut(nullptr);
    if (changedHandler) changedHandler(sharedFromThis<XQShortcutView>(), nullptr);
}

// Deletes first, so the removeMonitors run by setRecording(false) finds no shortcut and resumes
// nothing.
void XQShortcutView::clearShortcut() {
    deleteShortcut();
    setRecording(false);
}

void XQShortcutView::addMonitors() {
    // Started again while recording: the earlier monitors go first, so there are never two sets.
    for (const auto& monitor : monitorArr_) EventMonitor::removeMonitor(monitor);
    monitorArr_.clear();
    std::weak_ptr<XQShortcutView> weak = sharedFromThis<XQShortcutView>();
    // Returning the event lets it continue; handleKey returns null to swallow the keys it
    // consumes.
    monitorArr_.push_back(EventMonitor::addLocalMonitor(kKeyMask, [weak](const EventPtr& event) -> EventPtr {
        auto view = weak.lock();
        if (!view) return event;
        return view->handleKey(event);
    }));
    // A click inside the window but outside the view's bounds ends recording, while a click on the
    // view itself reaches its buttons. The event is passed on in both cases.
    monitorArr_.push_back(EventMonitor::addLocalMonitor(kMouseMask, [weak](const EventPtr& event) -> EventPtr {
        auto view = weak.lock();
        if (!view || !event) return event;
        Rect inWindow = view->convertRectTo(view->bounds(), nullptr);
        if (!inWindow.contains(event->locationInWindow())) view->setRecording(false);
        return event;
    }));
    // Global monitors see only events bound for other applications and cannot consume them, so any
    // click elsewhere simply ends recording.
    monitorArr_.push_back(EventMonitor::addGlobalMonitor(kMouseMask, [weak](const EventPtr&) {
        if (auto view = weak.lock()) view->setRecording(false);
    }));
    // Only the view's own shortcut is paused, so its action is skipped while it is being
    // re-recorded.
    if (shortcut_) XQShortcutManager::shared().pauseMonitor(shortcut_);
}

void XQShortcutView::removeMonitors() {
    for (const auto& monitor : monitorArr_) EventMonitor::removeMonitor(monitor);
    monitorArr_.clear();
    // Resumes every paused shortcut, including ones paused by other callers.
    if (shortcut_) XQShortcutManager::shared().continueMonitorAllShortcuts();
}

// Beeps, then shows a 40×40 error image with the localized text in a HUD over the window for one
// second.
void XQShortcutView::showError(const std::string& key) {
    NSBeep();
    auto icon = View::make<ImageView>(Rect{0, 0, 40, 40});
    icon->setTag(kXQHudErrorTag);
    setHudImage(icon, XQHud::config().style);
    XQHud::showCustomView(icon, localizedShortcutText(key), window(), 1.0, nullptr);
}

EventPtr XQShortcutView::handleKey(const EventPtr& event) {
    // When not recording, events pass through untouched.
    if (!recording_ || !event) return event;
    auto candidate = XQShortcut::fromEvent(event);
    auto& manager = XQShortcutManager::shared();
    // A key without modifiers is not a candidate: the title is restored and the key reaches the
    // app unchanged. Delete and Escape below therefore act only while a modifier is held.
    if (candidate->modifierFlags().isEmpty()) {
        updateBtnTitle();
        return event;
    }
    auto keyCode = candidate->keyCode();
    // Delete or Forward Delete removes the current shortcut, ends recording and is swallowed.
    if (keyCode == KeyCodes::Delete || keyCode == KeyCodes::ForwardDelete) {
        deleteShortcut();
        setRecording(false);
        return nullptr;
    }
    if (keyCode == KeyCodes::Escape) {
        setRecording(false);
        return nullptr;
    }
    // Command-Q and Command-W end recording but are passed on, so their menu commands still run.
    if ((keyCode == KeyCodes::Q || keyCode == KeyCodes::W) && candidate->modifierFlags() == ModifierFlag::Command) {
        setRecording(false);
        return event;
    }
    // An empty key string means only modifiers are down, as in a flags-changed event. The button
    // shows them, with the tooltip left as it was, while it waits for the key.
    if (candidate->keyCodeString().empty()) {
        setShortcutButton(candidate->modifierFlagsString(), std::nullopt);
        return event;
    }
    // A refusal does not end recording, so the user can try another combination. An invalid
    // combination is passed on to the app, while a system clash is swallowed.
    if (!manager.valid(candidate)) {
        showError("Control keys are unavailable");
        return event;
    }
    if (manager.alreadyTakenBySystem(candidate)) {
        showError("Shortcut has been registered by system");
        return nullptr;
    }
    // Accepted. An equal shortcut just ends recording without reporting anything. A different one
    // unregisters the old shortcut, replaces it and reports the new one, which the view itself
    // never registers.
    if (manager.validWithOptionModifier(candidate)) {
        bool same = shortcut_ && shortcut_->isEqual(candidate);
        if (shortcut_ && !same) manager.unregister(shortcut_);
        setRecording(false);
        if (same) return nullptr;
        setShortcut(candidate);
        if (changedHandler) changedHandler(sharedFromThis<XQShortcutView>(), candidate);
        return nullptr;
    }
    // The Option rule refused the candidate, so recording ends and the manager's Accessibility
    // alert is shown.
    setRecording(false);
    XQShortcutManager::showAccessibilityAlert();
    return nullptr;
}

// ---- drawing ----------------------------------------------------------------------------------------

void XQShortcutView::layout() {
    // Both icon buttons are 12×15 and vertically centred, with clear at the right edge and recover
    // just left of it. With w=200 and h=24 they sit at x=185 and 173, y=4.5.
    Rect b = bounds();
    double w = b.width(), h = b.height();
    recoverBtn()->setFrame({w - 27, (h - 15) / 2, 12, 15});
    clearBtn()->setFrame({w - 15, (h - 15) / 2, 12, 15});
    auto& button = shortcutBtn();
    // The fitted height is kept. Before system 26 the button extends 6 points past each side, so
    // w=200 gives x=-6 and width 212; from 26 on it fills the bounds exactly.
    button->sizeToFit();
    double bh = button->frame().height();
    if (ProcessInfo::processInfo().isOperatingSystemAtLeast({26, 0, 0}))
        button->setFrame({0, (h - bh) / 2, w, bh});
    else
        button->setFrame({-6, (h - bh) / 2, w + 12, bh});
}

// Runs whenever the layer needs redisplay, as after setShortcut or setConfig mark it, so the icons
// and title follow the current configuration.
void XQShortcutView::updateLayer() {
    View::updateLayer();
    updateBtnsImage();
    updateBtnTitle();
}

void XQShortcutView::updateBtnsImage() {
    bool white = false;
    // The white icons are chosen for the dark style, or for automatic when the effective
    // appearance matches DarkAqua better than Aqua. A missing match falls back to black.
    switch (effectiveConfig()->style) {
        case XQShortcutStyle::dark: white = true; break;
        case XQShortcutStyle::light: white = false; break;
        case XQShortcutStyle::automatic: {
            auto match =
                Appearance::applicationEffective()->bestMatch({AppearanceName::DarkAqua, AppearanceName::Aqua});
            white = match && *match == AppearanceName::DarkAqua;
            break;
        }
    }
    const char* tone = white ? "white" : "black";
    recoverBtn()->setImage(shortcutImage(std::string("shortcut_recover_") + tone + "_icon@2x.png"));
    clearBtn()->setImage(shortcutImage(std::string("shortcut_close_") + tone + "_icon@2x.png"));
}

void XQShortcutView::updateBtnTitle() {
    auto config = effectiveConfig();
    std::optional<std::string> text;
    // The shortcut's text is its modifier symbols followed by its key string.
    if (shortcut_) text = shortcut_->modifierFlagsString() + shortcut_->keyCodeString();
    // While recording, the tooltip repeats the title; otherwise it prompts a click.
    if (recording_) {
        const std::string& title = text ? *text : config->titleForEmptyAndEditing;
        setShortcutButton(title, title);
    } else {
        setShortcutButton(text ? *text : config->titleForEmpty, localizedShortcutText("Click to edit"));
    }
}

void XQShortcutView::setShortcutButton(const std::string& title, const std::optional<std::string>& toolTip) {
    auto config = effectiveConfig();
    // While recording, the button is tinted with the accent colour rather than filled with it, and the
    // title keeps the label colour: it reads on that tint in the light and the dark appearance alike.
    AttributedString attributed{title, config->titleFont, Color::label()};
    // The tint is cleared when not recording, so the button returns to its default look.
    shortcutBtn()->bezelColor = recording_ ? Color::controlAccent()->withAlphaComponent(0.25) : nullptr;
    shortcutBtn()->setAttributedTitle(attributed);
    // A nullopt tooltip leaves the previous one in place.
    if (toolTip) shortcutBtn()->toolTip = *toolTip;
}

}  // namespace XQKit

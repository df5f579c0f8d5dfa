/*
 * Keeps the process's registered shortcuts and runs their actions. It registers each shortcut as a
 * Carbon hot key first. On systems that refuse Option-only hot keys, it falls back to a key-down
 * event tap at the HID level, which needs accessibility trust. A once-a-second timer creates or
 * removes that tap as trust changes, and the tap swallows matched key-downs. On a match, the tap
 * path also silences the system alert volume until the next system-beep notification restores it.
 * Both paths look up `hotKeys_`, skip anything in `ignoreHotKeys_`, and post the action to the
 * main queue. The file also holds the rules for a valid shortcut, clash checks against menus and
 * system hot keys, and the two accessibility alerts.
 */
#include "XQKit/XQShortcutManager.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "XQKit/XQResourceBundle.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/appkit/KeyCodes.h"
#include "platform/foundation/URL.h"
#include "platform/runtime/Immortal.h"
#include "platform/system/Accessibility.h"
#include "platform/system/OptionOnlyHotKeys.h"
#include "platform/system/AlertVolume.h"
#include "platform/system/SymbolicHotKeys.h"
#include "platform/system/WindowServer.h"

using namespace platform;

namespace XQKit {

namespace {

// A combination with one of these is a shortcut; Shift and Function alone are not.
constexpr ModifierFlags kShortcutModifiers = {ModifierFlag::Command, ModifierFlag::Option, ModifierFlag::Control};
static_assert(kShortcutModifiers.toRaw() == 0x1C0000);
// A menu key equivalent written in upper case holds Shift itself, so the item's own Shift bit is not read.
constexpr ModifierFlags kMenuFlagsBesideShift = kXQShortcutFlagsMask - ModifierFlag::Shift;
static_assert(kMenuFlagsBesideShift.toRaw() == 0x9C0000);
// The Option-only test looks past Shift and the device-dependent low half.
constexpr ModifierFlags kIgnoredByOptionOnly = ModifierFlag::Shift | ModifierFlags::fromRaw(0xFFFF);
// What the tap clears before matching: the left Option key's own bit and the non-coalesced mark.
constexpr ModifierFlags kTapDeviceBits = ModifierFlag::DeviceLeftOption | ModifierFlag::NonCoalesced;
static_assert(kTapDeviceBits.toRaw() == (0x20 | 0x100));
// Passed only to `URL::parse` in `openAccessibilitySettings`.
const std::string kAccessibilityURL = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
// Used both as the action name and as the selector passed to the distributed notification center.
const std::string kBeepAction = "systemBeepNotification";

// Ids are never reused and the counter does not wrap: at most 4,294,967,295 hot keys per process.
std::uint32_t gHotKeyCounter = 0;

// Lowers in the root locale, the same way `keyCodeStringForKeyEquivalent` does, so the two texts
// compared in `alreadyTaken` are lowered alike.
std::string lowercased(const std::string& text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// Compares by value through `XQShortcutEqual`, so another pointer to an equal shortcut counts as
// present.
bool containsEqual(const std::vector<XQShortcutPtr>& list, const XQShortcutPtr& shortcut) {
    return std::any_of(list.begin(), list.end(),
                       [&](const XQShortcutPtr& s) { return XQShortcutEqual{}(s, shortcut); });
}

// `runModal` blocks, so `answered` runs before this returns; it gets true only for the first
// button. Every text passed in is a key into the localized table.
void runAlert(const std::string& informativeKey, const std::string& first, const std::string& second,
              const std::function<void(bool)>& answered) {
    auto alert = Alert::make();
    alert->alertStyle = AlertStyle::Warning;
    alert->messageText = localizedShortcutText("Kind tips");
    alert->informativeText = localizedShortcutText(informativeKey);
    alert->addButton(localizedShortcutText(first));
    alert->addButton(localizedShortcutText(second));
    answered(alert->runModal() == ModalResponse::FirstButtonReturn);
}

}  // namespace

std::string localizedShortcutText(const std::string& key) {
    // Looks the key up in the "XQShortcutManager" table of the resource bundle.
    return XQResourceLocalized("XQShortcutManager", "XQShortcutManager", key);
}

// ---- hot keys -----------------------------------------------------------------------------------

XQHotKey::XQHotKey() : carbonID(++gHotKeyCounter) {}

XQHotKey::~XQHotKey() {
    // Only Carbon-registered hot keys hold a ref; tap-served entries have none, so there is
    // nothing to unregister for them.
    if (hotKeyRef) UnregisterEventHotKey(hotKeyRef);
}

// The last id issued, which is also the number of `XQHotKey` objects made so far.
std::uint32_t XQShortcutManager::hotKeyCounter() { return gHotKeyCounter; }

// ---- creation and teardown ------------------------------------------------------------------------

XQShortcutManager& XQShortcutManager::shared() {
    // Never destroyed: its teardown would run after the run loop and the bus it reaches are gone.
    static Immortal<std::shared_ptr<XQShortcutManager>> instance(make());
    return *instance.get();
}

std::shared_ptr<XQShortcutManager> XQShortcutManager::make() {
    auto manager = std::make_shared<XQShortcutManager>(Token());
    // Runs after `make_shared` and not in the constructor, because `setUp` calls
    // `shared_from_this`, which needs an owning shared_ptr to exist.
    manager->setUp();
    return manager;
}

XQShortcutManager::XQShortcutManager(Token) : config_(std::make_shared<XQShortcutConfig>()) {
    config_->titleForEmpty = localizedShortcutText("Set shortcut keys");
    config_->titleForEmptyAndEditing = localizedShortcutText("Enter shortcut keys");
}

void XQShortcutManager::setUp() {
    EventTypeSpec type{kEventClassKeyboard, kEventHotKeyPressed};
    // Passes `this` as user data; `carbonHandler` casts it back. A failure is only printed, and
    // the manager then never receives Carbon hot-key events.
    OSStatus status = InstallEventHandler(GetEventDispatcherTarget(), carbonHandler, 1, &type, this, &eventHandler_);
    if (status != noErr) {
        std::printf("InstallEventHandler Error\n");
        std::fflush(stdout);
    }
    // Everything in this branch (the trust watch, the beep action and the observer) exists only
    // where Option-only hot keys are refused. `observingBeep_` records that this branch ran.
    if (optionModifierInvalidInCurrentSystem()) {
        startAccessibilityWatch();
        std::weak_ptr<XQShortcutManager> weak = sharedFromThis<XQShortcutManager>();
        // Holds the manager weakly, so the action does not keep it alive.
        defineAction(kBeepAction, [weak](const ObjectPtr&) {
            if (auto manager = weak.lock()) manager->systemBeepNotification();
        });
        DistributedNotificationCenter::defaultCenter().addObserver(shared_from_this(), kBeepAction,
                                                                   kSystemBeepNotification);
        observingBeep_ = true;
    }
}

XQShortcutManager::~XQShortcutManager() {
    if (eventHandler_) RemoveEventHandler(eventHandler_);
    if (timer_) timer_->invalidate();
    // The tap can only exist on systems that took the branch in `setUp`, which is exactly when
    // `observingBeep_` is set.
    if (observingBeep_) removeOptionTap();
    // The center holds its observers weakly; a gone observer is dropped there.
}

// ---- registration ---------------------------------------------------------------------------------

bool XQShortcutManager::register_(const XQShortcutPtr& shortcut, Action action) {
    // A null shortcut is refused without consuming an id.
    if (!shortcut) return false;
    // An id is drawn from the counter before registration, so a failed attempt still uses one up.
    auto hotKey = std::make_shared<XQHotKey>();
    EventHotKeyID id{kXQHotKeySignature, hotKey->carbonID};
    OSStatus status = RegisterEventHotKey(shortcut->carbonKeyCode(), shortcut->carbonFlags(), id,
                                          GetEventDispatcherTarget(), 0, &hotKey->hotKeyRef);
    if (status == noErr) {
        hotKey->action = std::move(action);
        // An existing entry for an equal shortcut is replaced, which drops the manager's reference
        // to the old `XQHotKey`.
        hotKeys_[shortcut] = hotKey;
        return true;
    }
    if (isOptionOnly(shortcut) && optionModifierInvalidInCurrentSystem()) {
        if (accessibilityIsEnabled()) {
            if (!createOptionTap()) return false;
            // This entry has no hot-key ref, so its id never arrives from Carbon;
            // `handleOptionKeyDown` serves it by key code and flags instead.
            auto served = std::make_shared<XQHotKey>();
            served->action = std::move(action);
            hotKeys_[shortcut] = served;
            return true;
        }
        // Without trust nothing is stored; the user is offered System Settings and the call
        // reports failure.
        showAccessibilityAlert();
        return false;
    }
    return false;
}

bool XQShortcutManager::isRegisterd(const XQShortcutPtr& shortcut) const {
    return shortcut && hotKeys_.find(shortcut) != hotKeys_.end();
}

void XQShortcutManager::unregister(const XQShortcutPtr& shortcut) {
    if (!shortcut) return;
    // Dropping the entry releases the manager's hold on its `XQHotKey`.
    hotKeys_.erase(shortcut);
    // Also clears any pause, so the same shortcut registered again later is not silently ignored.
    continueMonitor(shortcut);
}

void XQShortcutManager::unregisterAllShortcuts() {
    hotKeys_.clear();
    ignoreHotKeys_.clear();
}

void XQShortcutManager::pauseMonitor(const XQShortcutPtr& shortcut) {
    // Adds a shortcut at most once, whether by pointer or by value.
    if (shortcut && !containsEqual(ignoreHotKeys_, shortcut)) ignoreHotKeys_.push_back(shortcut);
}

void XQShortcutManager::continueMonitor(const XQShortcutPtr& shortcut) {
    // Removes every entry equal to the shortcut; a null shortcut removes only null entries.
    std::erase_if(ignoreHotKeys_, [&](const XQShortcutPtr& s) { return XQShortcutEqual{}(s, shortcut); });
}

void XQShortcutManager::pauseMonitor(const std::vector<XQShortcutPtr>& shortcuts) {
    for (const auto& shortcut : shortcuts) pauseMonitor(shortcut);
}

void XQShortcutManager::continueMonitor(const std::vector<XQShortcutPtr>& shortcuts) {
    for (const auto& shortcut : shortcuts) continueMonitor(shortcut);
}

void XQShortcutManager::continueMonitorAllShortcuts() { ignoreHotKeys_.clear(); }

// ---- hot-key events -------------------------------------------------------------------------------

OSStatus XQShortcutManager::carbonHandler(EventHandlerCallRef, EventRef event, void* userData) {
    // Any non-null event with user data reports `noErr`, even one that `handleHotKeyEvent` then
    // ignores.
    if (!event || !userData) return eventNotHandledErr;
    static_cast<XQShortcutManager*>(userData)->handleHotKeyEvent(event);
    return noErr;
}

void XQShortcutManager::handleHotKeyEvent(EventRef event) {
    if (GetEventClass(event) != kEventClassKeyboard) return;
    EventHotKeyID id;
    if (GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof id, nullptr, &id) != noErr)
        return;
    // The signature check keeps out hot keys this manager did not register.
    if (id.signature != kXQHotKeySignature) return;
    // Every non-paused entry whose id matches is run. Actions are posted to the main queue rather
    // than run inside the Carbon handler.
    for (const auto& [shortcut, hotKey] : hotKeys_) {
        if (containsEqual(ignoreHotKeys_, shortcut)) continue;
        if (hotKey->carbonID != id.id) continue;
        if (hotKey->action) dispatch::main().async(hotKey->action);
    }
}

// ---- rules ----------------------------------------------------------------------------------------

bool XQShortcutManager::valid(const XQShortcutPtr& shortcut) const {
    if (!shortcut) return false;
    // A key code listed in `KeyCodes::FunctionKeys` is valid with no modifier at all.
    if (std::ranges::find(KeyCodes::FunctionKeys, shortcut->keyCode()) != std::end(KeyCodes::FunctionKeys)) return true;
    // Anything else needs Command, Option or Control; for example, Shift+A is invalid and
    // Control+A is valid.
    return shortcut->modifierFlags().containsAny(kShortcutModifiers);
}

bool XQShortcutManager::isOptionOnly(const XQShortcutPtr& shortcut) {
    // Shift and the low 16 bits are removed, and what remains must be exactly Option.
    // Option+Shift+K passes; Option+Command+K does not.
    return shortcut && shortcut->modifierFlags() - kIgnoredByOptionOnly == ModifierFlag::Option;
}

bool XQShortcutManager::optionModifierInvalidInCurrentSystem() { return systemRefusesOptionOnlyHotKeys(); }

bool XQShortcutManager::validWithOptionModifier(const XQShortcutPtr& shortcut) const {
    // Passes when the system accepts Option-only hot keys, when the shortcut is not Option-only,
    // or when its key is Space. Only the remaining case needs accessibility trust.
    if (!optionModifierInvalidInCurrentSystem() || !isOptionOnly(shortcut) ||
        (shortcut && shortcut->keyCode() == KeyCodes::Space))
        return true;
    return accessibilityIsEnabled();
}

bool XQShortcutManager::validWithOptionModifier(const std::vector<XQShortcutPtr>& shortcuts) const {
    return std::all_of(shortcuts.begin(), shortcuts.end(),
                       [this](const XQShortcutPtr& s) { return validWithOptionModifier(s); });
}

bool XQShortcutManager::alreadyTaken(const XQShortcutPtr& shortcut, const MenuPtr& menu) const {
    if (!menu || !shortcut) return false;
    const std::string equivalent = shortcut->keyCodeStringForKeyEquivalent();
    for (const auto& item : menu->itemArray()) {
        // Submenus are searched first, to any depth.
        if (item->submenu() && alreadyTaken(shortcut, item->submenu())) return true;
        // An item without a key equivalent has no shortcut to clash with.
        if (item->keyEquivalent.empty()) continue;
        // Compares ignoring case; the case itself is then read as a Shift.
        if (lowercased(item->keyEquivalent) != equivalent) continue;
        // A lower-case equivalent keeps the item's masked modifiers. An upper-case one implies
        // Shift and ignores the item's own Shift bit. For example, an item "S" with Command has
        // Command+Shift and clashes with a shortcut of Command+Shift+S.
        ModifierFlags effective =
            item->keyEquivalent == equivalent
                ? (item->keyEquivalentModifierMask & kXQShortcutFlagsMask)
                : ((item->keyEquivalentModifierMask & kMenuFlagsBesideShift) | ModifierFlag::Shift);
        if (effective == shortcut->modifierFlags()) return true;
    }
    return false;
}

bool XQShortcutManager::alreadyTakenBySystem(const XQShortcutPtr& shortcut) const {
    if (!shortcut) return false;
    std::optional<Array> symbolic;
    if (CopySymbolicHotKeys(symbolic) == noErr && symbolic) {
        for (const Value& element : *symbolic) {
            // Entries that are not dictionaries, or that have no boolean enabled flag, are
            // skipped.
            if (!element.dictionary()) continue;
            const Value& codeValue = element[kHISymbolicHotKeyCode];
            // A missing or non-numeric code becomes -1, which never equals a 16-bit key code.
            std::int64_t code = codeValue.isNumber() ? codeValue.integerValue().value_or(-1) : -1;
            const Value& modifierValue = element[kHISymbolicHotKeyModifiers];
            std::int64_t modifiers = modifierValue.isNumber() ? modifierValue.integerValue().value_or(0) : 0;
            const bool* enabled = element[kHISymbolicHotKeyEnabled].boolValue();
            if (!enabled) continue;
            // The system entry's modifiers are in Carbon form, so they are compared with
            // `carbonFlags`, not the stored flags.
            if (*enabled && code == shortcut->keyCode() && modifiers == shortcut->carbonFlags()) return true;
        }
    }
    // With no system clash (or no system list), the application's main menu is checked.
    return alreadyTaken(shortcut, mainMenu());
}

bool XQShortcutManager::accessibilityIsEnabled() const { return AXIsProcessTrusted(); }

// ---- alerts ---------------------------------------------------------------------------------------

void XQShortcutManager::showAccessibilityAlert() {
    // Brings the app to the front so the modal alert is seen.
    Application::shared()->activate(true);
    runAlert("Accessibility Tips", "To Authorize", "Cancel", [](bool first) {
        if (first) openAccessibilitySettings();
    });
}

void XQShortcutManager::showAuthAccessibilityOrClearAlertForOptionModifier(const std::function<void()>& clear) {
    runAlert("Option Modifier Tips", "Auth Accessibility", "Clear Option Shortcuts", [&](bool first) {
        if (first) {
            // The quit is scheduled one second after the settings open. Granted trust is then
            // picked up on the next launch.
            dispatch::main().asyncAfter(1.0, [] { Application::shared()->terminate(nullptr); });
            openAccessibilitySettings();
        } else if (clear) {
            // `clear` is captured by reference; this is sound only because `runAlert` answers
            // before returning.
            clear();
        }
    });
}

void XQShortcutManager::openAccessibilitySettings() {
    // A mouse-up where the pointer is lets System Settings take the next click at once.
    if (auto current = CGEventCreate())
        if (auto mouseUp = CGEventCreateMouseEvent(kSessionEventLeftMouseUp, current->location, CGMouseButton::Left))
            CGEventPost(EventTapLocation::HID, *mouseUp);
    if (auto url = URL::parse(kAccessibilityURL)) Workspace::shared()->openURL(*url);
}

// ---- the Option tap ---------------------------------------------------------------------------------

void XQShortcutManager::startAccessibilityWatch() {
    // Does nothing where Option-only hot keys work, or when the timer already exists, so it is
    // started at most once.
    if (!optionModifierInvalidInCurrentSystem() || timer_) return;
    std::weak_ptr<XQShortcutManager> weak = sharedFromThis<XQShortcutManager>();
    // Repeats every second and holds the manager weakly. When trust is granted the tap is made,
    // and when trust is withdrawn it is removed, so a tap dropped on timeout is rebuilt on the
    // next tick.
    timer_ = Timer::make(1.0, true, [weak](const std::shared_ptr<Timer>&) {
        auto manager = weak.lock();
        if (!manager) return;
        if (manager->accessibilityIsEnabled())
            manager->createOptionTap();
        else
            manager->removeOptionTap();
    });
    timer_->tolerance = 1.0;
    // The first check is due at once.
    timer_->setFireTime(RunLoop::main().now());
    // Common modes keep the check running during tracking loops such as menus.
    RunLoop::main().addTimer(timer_, RunLoopMode::Common);
}

bool XQShortcutManager::createOptionTap() {
    // Made at most once; the run-loop source marks that the tap is in place.
    if (runloopSource_) return true;
    // Inserted at the head of the HID location and sees key-downs only, so it can swallow a key
    // before other taps see it.
    tap_ = EventTap::create(EventTapLocation::HID, EventTapPlacement::HeadInsert, EventTapOptions::Default,
                            EventMaskBits::KeyDown, tapCallback, this);
    if (!tap_) return false;
    runloopSource_ = tap_->runLoopSource();
    if (!runloopSource_) return false;
    RunLoop::current().addSource(runloopSource_, RunLoopMode::Default);
    return true;
}

void XQShortcutManager::removeOptionTap() {
    if (runloopSource_) {
        RunLoop::current().removeSource(runloopSource_, RunLoopMode::Default);
        runloopSource_.reset();
    }
    if (tap_) {
        tap_->enable(false);
        tap_->invalidate();
        tap_.reset();
    }
}

SessionEvent* XQShortcutManager::tapCallback(EventTapProxy, SessionEventType type, SessionEvent* event,
                                             void* userInfo) {
    if (!userInfo) return event;
    auto* manager = static_cast<XQShortcutManager*>(userInfo);
    // The system has switched the tap off; it is torn down here and rebuilt by the trust watch.
    if (type == kSessionEventTapDisabledByTimeout) {
        manager->removeOptionTap();
        return event;
    }
    if (type == kSessionEventKeyDown && event) {
        ModifierFlags flags = event->flags();
        auto keyCode = static_cast<std::uint16_t>(event->integerValueField(kKeyboardEventKeycode));
        if (flags.contains(ModifierFlag::Option)) {
            // Returning null swallows the key-down, but only when an action matched; any other
            // Option key-down passes through unchanged.
            if (manager->handleOptionKeyDown(flags - kTapDeviceBits, keyCode)) return nullptr;
        }
    }
    return event;
}

bool XQShortcutManager::handleOptionKeyDown(ModifierFlags flags, std::uint16_t keyCode) {
    // Keeps only the `MODIFIER_MASK` bits, which are then compared exactly with each stored
    // shortcut's flags.
    flags &= MODIFIER_MASK;
    bool matched = false;
    for (const auto& [shortcut, hotKey] : hotKeys_) {
        if (shortcut->keyCode() != keyCode || shortcut->modifierFlags() != flags) continue;
        if (containsEqual(ignoreHotKeys_, shortcut) || !hotKey->action) continue;
        // The volume is read and saved only on the first match while not muted, so a second match
        // cannot overwrite the saved level with 0.
        if (!alertVolumeMuted_) {
            float volume = 0;
            std::uint32_t size = sizeof volume;
            OSStatus status =
                AudioServicesGetProperty(kAudioServicesPropertySystemAlertVolume, 0, nullptr, &size, &volume);
            if (status != 0) {
                std::printf("Error getting alert volume: %d\n", static_cast<int>(status));
                std::fflush(stdout);
                // On a failed read the saved level is 0 and nothing is muted.
                volume = 0;
            }
            savedAlertVolume_ = volume;
            // Only a positive level is silenced; at 0 the muted flag stays off, so there is
            // nothing to restore later.
            if (volume > 0) {
                float silent = 0.0f;
                AudioServicesSetProperty(kAudioServicesPropertySystemAlertVolume, 0, nullptr, sizeof silent, &silent);
                alertVolumeMuted_ = true;
            }
        }
        dispatch::main().async(hotKey->action);
        matched = true;
    }
    return matched;
}

void XQShortcutManager::systemBeepNotification() {
    // Restores only if a key-down silenced the volume, and then clears the flag, so each mute is
    // undone once.
    if (!alertVolumeMuted_) return;
    float volume = savedAlertVolume_;
    AudioServicesSetProperty(kAudioServicesPropertySystemAlertVolume, 0, nullptr, sizeof volume, &volume);
    alertVolumeMuted_ = false;
}

}  // namespace XQKit

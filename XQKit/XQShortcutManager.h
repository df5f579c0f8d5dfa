#pragma once

// The process-wide registry of global hot keys. An application hands it a shortcut and an action;
// the manager registers the key combination with the system's hot-key service, receives hot-key
// events through one installed handler and runs the action on the main queue. Shortcuts can be
// paused (their actions skipped) and resumed. It also offers the checks the recorder view makes
// before accepting a shortcut: the modifier rule, clashes with the system's shortcuts or the main
// menu, and the Option rule.
//
// On system versions 15.0 up to 15.3 the system refuses hot keys whose only modifier is Option (with
// or without Shift). There the manager serves them itself through a key-down event tap, which needs
// the Accessibility permission: it checks the permission every second (creating or removing the tap),
// offers alerts leading to the Accessibility settings, and silences the alert sound around the key
// presses it consumes until the next system beep.
//
// Main thread only; actions always run later, on the main queue. Diagnostics go to standard output.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "XQKit/XQShortcut.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Menu.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/EventTap.h"
#include "platform/system/HotKeys.h"

namespace XQKit {

// How the recorder view draws: `automatic` follows the application's appearance.
enum class XQShortcutStyle : std::uint8_t { automatic = 0, light = 1, dark = 2 };

class XQShortcutConfig : public platform::Object {
public:
    XQShortcutStyle style = XQShortcutStyle::automatic;
    platform::FontPtr titleFont;  // null: the button's own font
    std::string titleForEmpty;
    std::string titleForEmptyAndEditing;
};
using XQShortcutConfigPtr = std::shared_ptr<XQShortcutConfig>;

// A text of the "XQShortcutManager" string table; the key itself when there is no translation.
std::string localizedShortcutText(const std::string& key);
// The signature every registration carries: "XQHK".
inline constexpr std::uint32_t kXQHotKeySignature = platform::fourCharCode("XQHK");

// One registered hot key (private to the manager; visible for looking at it).
class XQHotKey {
public:
    using Action = std::function<void()>;
    XQHotKey();   // takes the next id
    ~XQHotKey();  // unregisters the system hot key, if any
    XQHotKey(const XQHotKey&) = delete;
    XQHotKey& operator=(const XQHotKey&) = delete;

    std::uint32_t carbonID;
    Action action;
    platform::EventHotKeyRef hotKeyRef;
};
using XQHotKeyPtr = std::shared_ptr<XQHotKey>;

class XQShortcutManager : public platform::Object {
public:
    using Action = std::function<void()>;
    using HotKeyMap = std::unordered_map<XQShortcutPtr, XQHotKeyPtr, XQShortcutHash, XQShortcutEqual>;

    static XQShortcutManager& shared();
    // A manager of its own (the shared one is made this way); set up as the shared one is.
    static std::shared_ptr<XQShortcutManager> make();
    ~XQShortcutManager() override;

    const XQShortcutConfigPtr& config() const { return config_; }

    // `register` (a reserved word in C++): registers the shortcut as a hot key running `action`;
    // false when the system refuses it (except Option-only shortcuts served by the tap).
    bool register_(const XQShortcutPtr& shortcut, Action action);
    bool isRegisterd(const XQShortcutPtr& shortcut) const;
    void unregister(const XQShortcutPtr& shortcut);
    void unregisterAllShortcuts();
    void pauseMonitor(const XQShortcutPtr& shortcut);
    void continueMonitor(const XQShortcutPtr& shortcut);
    void pauseMonitor(const std::vector<XQShortcutPtr>& shortcuts);
    void continueMonitor(const std::vector<XQShortcutPtr>& shortcuts);
    void continueMonitorAllShortcuts();

    // F1–F20, or Command, Option or Control among the flags.
    bool valid(const XQShortcutPtr& shortcut) const;
    // A clash with a key equivalent of the menu (submenus first); false for no menu.
    bool alreadyTaken(const XQShortcutPtr& shortcut, const platform::MenuPtr& menu) const;
    // A clash with an enabled system shortcut or with the application's main menu.
    bool alreadyTakenBySystem(const XQShortcutPtr& shortcut) const;
    static bool optionModifierInvalidInCurrentSystem();
    bool validWithOptionModifier(const XQShortcutPtr& shortcut) const;
    bool validWithOptionModifier(const std::vector<XQShortcutPtr>& shortcuts) const;
    void showAuthAccessibilityOrClearAlertForOptionModifier(const std::function<void()>& clear);
    bool accessibilityIsEnabled() const;

    // Option, or Option and Shift, and nothing else (the low 16 bits ignored).
    static bool isOptionOnly(const XQShortcutPtr& shortcut);

    // ---- state, for looking at it ----------------------------------------------------------------
    const HotKeyMap& hotKeys() const { return hotKeys_; }
    const std::vector<XQShortcutPtr>& ignoreHotKeys() const { return ignoreHotKeys_; }
    const platform::EventHandlerRef& eventHandler() const { return eventHandler_; }
    const std::shared_ptr<platform::EventTap>& tap() const { return tap_; }
    const std::shared_ptr<platform::RunLoopSource>& runloopSource() const { return runloopSource_; }
    const std::shared_ptr<platform::Timer>& timer() const { return timer_; }
    bool alertVolumeMuted() const { return alertVolumeMuted_; }
    float savedAlertVolume() const { return savedAlertVolume_; }
    // The last id handed out in this process.
    static std::uint32_t hotKeyCounter();

    // The Accessibility alert of an untrusted Option-only registration.
    static void showAccessibilityAlert();
    static void openAccessibilitySettings();

    // Made only through `make`, which sets the manager up once it is shared: the handler and the
    // observers it installs need the shared pointer, which a constructor does not have yet.
    struct Token {
    private:
        Token() = default;
        friend class XQShortcutManager;
    };
    explicit XQShortcutManager(Token);

private:
    void setUp();
    void handleHotKeyEvent(platform::EventRef event);
    void startAccessibilityWatch();
    bool createOptionTap();
    void removeOptionTap();
    bool handleOptionKeyDown(platform::ModifierFlags flags, std::uint16_t keyCode);
    void systemBeepNotification();
    static platform::OSStatus carbonHandler(platform::EventHandlerCallRef, platform::EventRef event, void* userData);
    static platform::SessionEvent* tapCallback(platform::EventTapProxy, platform::SessionEventType type,
                                               platform::SessionEvent* event, void* userInfo);

    XQShortcutConfigPtr config_;
    platform::EventHandlerRef eventHandler_;
    HotKeyMap hotKeys_;
    std::vector<XQShortcutPtr> ignoreHotKeys_;
    std::shared_ptr<platform::RunLoopSource> runloopSource_;
    std::shared_ptr<platform::EventTap> tap_;
    std::shared_ptr<platform::Timer> timer_;
    bool alertVolumeMuted_ = false;
    float savedAlertVolume_ = 0;
    bool observingBeep_ = false;
};

}  // namespace XQKit

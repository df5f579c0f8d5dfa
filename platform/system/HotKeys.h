#pragma once

// Carbon hot keys and event handlers. A hot key is a key combination (virtual key code and Carbon
// modifier bits) that this process holds session-wide: when it is pressed anywhere, the handlers
// installed on the event dispatcher target for keyboard hot-key events receive an event whose direct
// object is the hot key's id.
//
// The session bus arbitrates: holding a combination means owning the bus name
// "org.xqkit.HotKey.k<KEYCODE>.m<MODIFIERS>" (requested without queueing), so a second process asking
// for a held combination gets `eventHotKeyExistsErr` and a combination is free again the moment its
// holder's connection ends (when the process dies). The holder serves "Press" on
// /org/xqkit/HotKeys, interface org.xqkit.HotKeys, which `xq-session hotkey` and `pressHotKey` call;
// only a caller running as the same user is answered (others get org.freedesktop.DBus.Error.AccessDenied),
// and the handlers run once the bus library has returned, so one may show a modal alert.
// Within one process a combination may be registered more than once. Without a session bus the
// registrations are this process's own.
//
// On the X11 desktop the X server arbitrates instead: holding a combination means grabbing its key
// on the root window (with the Caps Lock and Num Lock variants), a grab another client holds is
// refused with `eventHotKeyExistsErr`, the grab goes back when the last registration of the
// combination goes or the process ends, and the user's presses reach the handlers (the release
// too, as kEventHotKeyReleased). `pressHotKey` and `xq-session hotkey` reach only hot keys this
// process or the session bus knows; a real keyboard reaches all.
//
// On system versions 15.0 to 15.2 a combination whose only modifiers are Option, or Option and
// Shift, is refused (`eventHotKeyInvalidErr`), as those releases did.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Event.h"
#include "platform/runtime/Object.h"
#include "platform/system/KeyboardLayout.h"

namespace platform {

constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;
inline constexpr OSStatus eventParameterNotFoundErr = -9870;
inline constexpr OSStatus eventNotHandledErr = -9874;
inline constexpr OSStatus eventHotKeyExistsErr = -9878;
inline constexpr OSStatus eventHotKeyInvalidErr = -9879;
inline constexpr OSStatus eventInternalErr = -9868;

inline constexpr std::uint32_t kEventClassKeyboard = fourCharCode("keyb");
inline constexpr std::uint32_t kEventHotKeyPressed = 5;
inline constexpr std::uint32_t kEventHotKeyReleased = 6;
inline constexpr std::uint32_t kEventParamDirectObject = fourCharCode("----");
inline constexpr std::uint32_t typeEventHotKeyID = fourCharCode("hkid");

// Carbon modifier bits.
inline constexpr std::uint32_t cmdKey = 0x100, shiftKey = 0x200, optionKey = 0x800, controlKey = 0x1000;

struct EventHotKeyID {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
};

struct EventTypeSpec {
    std::uint32_t eventClass = 0;
    std::uint32_t eventKind = 0;
};

// An event as handlers see it: a class, a kind and typed parameters.
class CarbonEvent {
public:
    CarbonEvent(std::uint32_t eventClass, std::uint32_t kind) : class_(eventClass), kind_(kind) {}
    std::uint32_t eventClass() const { return class_; }
    std::uint32_t kind() const { return kind_; }
    void setParameter(std::uint32_t name, std::uint32_t type, const void* data, std::size_t size);

private:
    friend OSStatus GetEventParameter(const CarbonEvent*, std::uint32_t, std::uint32_t, std::uint32_t*, std::size_t,
                                      std::size_t*, void*);
    std::uint32_t class_, kind_;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::vector<unsigned char>>> parameters_;
};
using EventRef = CarbonEvent*;

class EventTarget;
using EventTargetRef = EventTarget*;
using EventHandlerCallRef = void*;
using EventHandlerProcPtr = OSStatus (*)(EventHandlerCallRef nextHandler, EventRef event, void* userData);

class EventHandler;
class EventHotKey;
// Owned by the caller; the system keeps weak references, so dropping the last one removes it too.
using EventHandlerRef = std::shared_ptr<EventHandler>;
using EventHotKeyRef = std::shared_ptr<EventHotKey>;

// The application's event dispatcher target.
EventTargetRef GetEventDispatcherTarget();
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerProcPtr handler, std::size_t numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef);
OSStatus RemoveEventHandler(const EventHandlerRef& handler);
std::uint32_t GetEventClass(const CarbonEvent* event);
std::uint32_t GetEventKind(const CarbonEvent* event);
// Copies parameter `name` (which must be of `desiredType`) into `data` (at most `bufferSize` bytes).
OSStatus GetEventParameter(const CarbonEvent* event, std::uint32_t name, std::uint32_t desiredType,
                           std::uint32_t* actualType, std::size_t bufferSize, std::size_t* actualSize, void* data);
OSStatus RegisterEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id, EventTargetRef target,
                             std::uint32_t options, EventHotKeyRef* outRef);
OSStatus UnregisterEventHotKey(const EventHotKeyRef& hotKey);

class EventHandler : public Object {
public:
    EventHandler(EventHandlerProcPtr proc, std::vector<EventTypeSpec> types, void* userData)
        : proc_(proc), types_(std::move(types)), userData_(userData) {}
    ~EventHandler() override;

private:
    friend class HotKeys;
    friend OSStatus RemoveEventHandler(const EventHandlerRef&);
    EventHandlerProcPtr proc_;
    std::vector<EventTypeSpec> types_;
    void* userData_;
    bool installed_ = true;
};

class EventHotKey : public Object {
public:
    EventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id)
        : keyCode_(keyCode), modifiers_(modifiers), id_(id) {}
    ~EventHotKey() override;
    std::uint32_t keyCode() const { return keyCode_; }
    std::uint32_t modifiers() const { return modifiers_; }
    EventHotKeyID hotKeyID() const { return id_; }
    bool isRegistered() const { return registered_; }

private:
    friend class HotKeys;
    friend OSStatus UnregisterEventHotKey(const EventHotKeyRef&);
    std::uint32_t keyCode_, modifiers_;
    EventHotKeyID id_;
    bool registered_ = true;
};

// The session side of hot keys.
class HotKeys {
public:
    static constexpr const char* kBusNamePrefix = "org.xqkit.HotKey.";
    static constexpr const char* kObjectPath = "/org/xqkit/HotKeys";
    static constexpr const char* kInterface = "org.xqkit.HotKeys";
    // The bus name that stands for holding a combination.
    static std::string busName(std::uint32_t keyCode, std::uint32_t modifiers);

    // What pressing a combination came to.
    enum class Press { HotKey, Delivered, Swallowed, Failed };
    static const char* describe(Press press);

    // Presses a combination (virtual key code, event modifier flags) in the session: the process
    // holding it as a hot key gets the hot-key event; otherwise the key-down goes through this
    // process's event taps (running the calling thread's run loop until it is through).
    static Press pressHotKey(std::uint16_t keyCode, ModifierFlags modifierFlags);
    // Delivers a hot-key press (or, with `kind`, its release) to this process's handlers for every
    // registration of the combination; false when this process holds none.
    static bool dispatchLocal(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                              std::uint32_t kind = kEventHotKeyPressed);
    // The Carbon modifier bits of event modifier flags.
    static std::uint32_t carbonModifiers(ModifierFlags modifierFlags);

    // This process's registrations that are still in force.
    static std::size_t registrationCount();
    // Whether the combination is refused on this system version.
    static bool refusedOnThisSystem(std::uint32_t modifiers);
    // Forgets the bus connection and every registration (for tests that move between private buses
    // or X servers); the X server's grabs go back.
    static void resetConnection();
};

}  // namespace platform

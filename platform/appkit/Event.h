#pragma once

// Application-level input events: keys, modifier changes, mouse and scroll-wheel events, with the
// platform's type numbers, masks and modifier-flag bits.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/Geometry.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/OptionSet.h"

namespace platform {

enum class EventType : std::uint32_t {
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    RightMouseUp = 4,
    MouseMoved = 5,
    LeftMouseDragged = 6,
    RightMouseDragged = 7,
    MouseEntered = 8,
    MouseExited = 9,
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    ScrollWheel = 22,
    OtherMouseDown = 25,
    OtherMouseUp = 26,
    OtherMouseDragged = 27,
};

// Masks are one bit per type: 1 << type.
using EventMask = std::uint64_t;
constexpr EventMask eventMaskFor(EventType type) { return EventMask{1} << static_cast<std::uint32_t>(type); }
namespace EventMaskBits {
inline constexpr EventMask KeyDown = eventMaskFor(EventType::KeyDown);
inline constexpr EventMask KeyUp = eventMaskFor(EventType::KeyUp);
inline constexpr EventMask FlagsChanged = eventMaskFor(EventType::FlagsChanged);
inline constexpr EventMask LeftMouseDown = eventMaskFor(EventType::LeftMouseDown);
inline constexpr EventMask LeftMouseUp = eventMaskFor(EventType::LeftMouseUp);
inline constexpr EventMask RightMouseDown = eventMaskFor(EventType::RightMouseDown);
inline constexpr EventMask RightMouseUp = eventMaskFor(EventType::RightMouseUp);
inline constexpr EventMask LeftMouseDragged = eventMaskFor(EventType::LeftMouseDragged);
inline constexpr EventMask MouseMoved = eventMaskFor(EventType::MouseMoved);
inline constexpr EventMask ScrollWheel = eventMaskFor(EventType::ScrollWheel);
inline constexpr EventMask Any = ~EventMask{0};
}  // namespace EventMaskBits
static_assert(EventMaskBits::LeftMouseDown == 0x2 && EventMaskBits::LeftMouseDragged == 0x40);
static_assert(EventMaskBits::KeyDown == 0x400 && (EventMaskBits::KeyDown | EventMaskBits::FlagsChanged) == 0x1400);

// Modifier-flag bits; the same values serve application events and session (tap) events, so a set
// of them converts between the two by a masked copy.
enum class ModifierFlag : std::uint64_t {
    // Device-dependent bits a session event may carry besides the named modifiers.
    DeviceLeftOption = 1 << 5,
    NonCoalesced = 1 << 8,

    CapsLock = 1 << 16,
    Shift = 1 << 17,
    Control = 1 << 18,
    Option = 1 << 19,
    Command = 1 << 20,
    NumericPad = 1 << 21,
    Help = 1 << 22,
    Function = 1 << 23,
};
template <>
inline constexpr bool isOptionSetMember<ModifierFlag> = true;
using ModifierFlags = OptionSet<ModifierFlag>;

namespace ModifierFlagGroup {
// The keys a user holds to modify a press: Shift, Control, Option and Command. Caps Lock, the
// numeric-pad, help and function bits lie outside.
inline constexpr ModifierFlags FourModifiers = {ModifierFlag::Shift, ModifierFlag::Control, ModifierFlag::Option,
                                                ModifierFlag::Command};
// Every bit of the upper half: what does not depend on the keyboard that sent the event.
inline constexpr ModifierFlags DeviceIndependent = ModifierFlags::fromRaw(0xFFFF0000ULL);
}  // namespace ModifierFlagGroup

// The values stored in preferences, archives and bus messages: they never change.
static_assert(ModifierFlags(ModifierFlag::CapsLock).toRaw() == 0x10000);
static_assert(ModifierFlags(ModifierFlag::Shift).toRaw() == 0x20000);
static_assert(ModifierFlags(ModifierFlag::Control).toRaw() == 0x40000);
static_assert(ModifierFlags(ModifierFlag::Option).toRaw() == 0x80000);
static_assert(ModifierFlags(ModifierFlag::Command).toRaw() == 0x100000);
static_assert(ModifierFlags(ModifierFlag::NumericPad).toRaw() == 0x200000);
static_assert(ModifierFlags(ModifierFlag::Help).toRaw() == 0x400000);
static_assert(ModifierFlags(ModifierFlag::Function).toRaw() == 0x800000);
static_assert(ModifierFlagGroup::FourModifiers.toRaw() == 0x1E0000);

class Window;

class Event : public Object {
public:
    static std::shared_ptr<Event> keyEvent(EventType type, std::uint16_t keyCode, ModifierFlags flags,
                                           std::string characters = {}, bool isARepeat = false);
    static std::shared_ptr<Event> mouseEvent(EventType type, Point locationInWindow, ModifierFlags flags = {},
                                             int clickCount = 1);
    // A wheel or trackpad scroll with the pointer at `locationInWindow`.
    static std::shared_ptr<Event> scrollEvent(double deltaX, double deltaY, bool precise, ModifierFlags flags = {},
                                              Point locationInWindow = {});

    EventType type() const { return type_; }
    std::uint16_t keyCode() const { return keyCode_; }
    ModifierFlags modifierFlags() const { return flags_; }
    const std::string& characters() const { return characters_; }
    // The text of the key alone, as if no modifier were held (the layout's first level); the
    // characters when the event was made without it.
    const std::string& charactersIgnoringModifiers() const {
        return ignoringModifiers_ ? *ignoringModifiers_ : characters_;
    }
    void setCharactersIgnoringModifiers(std::string text) { ignoringModifiers_ = std::move(text); }
    bool isARepeat() const { return repeat_; }
    Point locationInWindow() const { return location_; }
    int clickCount() const { return clickCount_; }
    double deltaX() const { return deltaX_; }
    double deltaY() const { return deltaY_; }
    double scrollingDeltaX() const { return precise_ ? deltaX_ * 10 : deltaX_; }
    double scrollingDeltaY() const { return precise_ ? deltaY_ * 10 : deltaY_; }
    bool hasPreciseScrollingDeltas() const { return precise_; }
    std::shared_ptr<Window> window() const { return window_.lock(); }
    void setWindow(const std::shared_ptr<Window>& window) { window_ = window; }
    double timestamp = 0;
    // The mouse movement since the previous event of a drag or move (y grows downward, as the
    // platform reports it).
    void setDelta(double dx, double dy) {
        deltaX_ = dx;
        deltaY_ = dy;
    }

private:
    EventType type_ = EventType::KeyDown;
    std::uint16_t keyCode_ = 0;
    ModifierFlags flags_;
    std::string characters_;
    std::optional<std::string> ignoringModifiers_;
    bool repeat_ = false;
    Point location_;
    int clickCount_ = 0;
    double deltaX_ = 0, deltaY_ = 0;
    bool precise_ = false;
    std::weak_ptr<Window> window_;
};

using EventPtr = std::shared_ptr<Event>;

}  // namespace platform

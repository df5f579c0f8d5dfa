/*
 * Compares keyboard modifier states through MODIFIER_MASK and recognises the left and right
 * modifier keys by key code. Equality and the single-modifier tests look only at the masked bits,
 * while ModifierFlagsContain compares every bit. CGEventMatchesModifierFlags takes the event's
 * flags, masks them and then compares them exactly.
 */
#include "XQKit/ModifierFlags.h"

#include "platform/appkit/KeyCodes.h"

namespace XQKit {

using platform::ModifierFlag;
using platform::ModifierFlags;
namespace Key = platform::KeyCodes;

bool isModifierFlags(ModifierFlags flags) { return flags.containsAny(MODIFIER_MASK); }

bool ModifierFlagsEqual(ModifierFlags a, ModifierFlags b) {
    // When both masked parts are empty the result is false. Testing a alone is enough, because b's
    // masked part equals a's.
    return a.equalsWithin(MODIFIER_MASK, b) && isModifierFlags(a);
}

// Bits outside the mask are ignored: Control with Caps Lock gives true, and Control with Shift
// gives false.
bool IsControlModifierFlags(ModifierFlags flags) { return (flags & MODIFIER_MASK) == ModifierFlag::Control; }
bool IsShiftModifierFlags(ModifierFlags flags) { return (flags & MODIFIER_MASK) == ModifierFlag::Shift; }
bool IsCommandModifierFlags(ModifierFlags flags) { return (flags & MODIFIER_MASK) == ModifierFlag::Command; }
bool IsOptionModifierFlags(ModifierFlags flags) { return (flags & MODIFIER_MASK) == ModifierFlag::Option; }

bool ModifierFlagsContain(ModifierFlags a, ModifierFlags b) { return a.contains(b); }

bool IsControlKeyCode(std::uint16_t keyCode) { return keyCode == Key::Control || keyCode == Key::RightControl; }
bool IsShiftKeyCode(std::uint16_t keyCode) { return keyCode == Key::Shift || keyCode == Key::RightShift; }
bool IsCommandKeyCode(std::uint16_t keyCode) { return keyCode == Key::Command || keyCode == Key::RightCommand; }
bool IsOptionKeyCode(std::uint16_t keyCode) { return keyCode == Key::Option || keyCode == Key::RightOption; }

ModifierFlags NSEventModifierFlagsFromCGEventFlags(ModifierFlags eventFlags) { return eventFlags & MODIFIER_MASK; }

bool CGEventFlagsEqualToModifierFlags(ModifierFlags eventFlags, ModifierFlags flags) {
    // Only the event side is masked, so a `flags` holding any bit outside the mask never matches.
    return NSEventModifierFlagsFromCGEventFlags(eventFlags) == flags;
}

bool CGEventMatchesModifierFlags(const platform::SessionEvent& event, ModifierFlags flags) {
    return CGEventFlagsEqualToModifierFlags(event.flags(), flags);
}

}  // namespace XQKit

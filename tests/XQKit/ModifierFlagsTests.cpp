/*
 * Checks the XQKit helpers that reduce modifier flag sets and key codes to the four modifiers
 * Shift, Control, Option and Command. The tests build flag sets from the named platform flags, or
 * from raw bits through raw(), and compare either raw values or whole sets. Most helpers mask away
 * the Caps Lock, numeric pad, function and help bits before they decide. ModifierFlagsContain is
 * the exception and compares every bit.
 */
#include <gtest/gtest.h>

#include "XQKit/ModifierFlags.h"

using namespace XQKit;

using platform::ModifierFlags;
using Flag = platform::ModifierFlag;

namespace {
// Named single-flag sets keep the cases short. None is the empty set, which most helpers treat as
// having no modifier at all.
constexpr ModifierFlags Shift = Flag::Shift, Control = Flag::Control, Option = Flag::Option, Command = Flag::Command,
                        Caps = Flag::CapsLock, Pad = Flag::NumericPad, Fn = Flag::Function, Help = Flag::Help,
                        None = {};
// Builds a set from raw bits, so that bits no named flag covers can be slipped into a case.
constexpr ModifierFlags raw(std::uint64_t bits) { return ModifierFlags::fromRaw(bits); }
}  // namespace

TEST(ModifierFlags, TheMaskIsTheFourModifiers) {
    // The mask is the OR of the four modifiers: 0x20000 | 0x40000 | 0x80000 | 0x100000 = 0x1E0000.
    // Caps Lock, at 0x10000, sits just below that range and falls outside the mask.
    EXPECT_EQ(MODIFIER_MASK.toRaw(), 0x1E0000u);
    EXPECT_EQ(Shift.toRaw(), 0x20000u);
    EXPECT_EQ(Control.toRaw(), 0x40000u);
    EXPECT_EQ(Option.toRaw(), 0x80000u);
    EXPECT_EQ(Command.toRaw(), 0x100000u);
    EXPECT_EQ(Caps.toRaw(), 0x10000u);
}

TEST(ModifierFlags, AnyModifier) {
    EXPECT_FALSE(isModifierFlags(None));
    EXPECT_FALSE(isModifierFlags(Caps));
    // Every bit outside the mask counts as no modifier, including a raw bit that no named flag
    // covers.
    EXPECT_FALSE(isModifierFlags(Caps | Pad | Fn | Help | raw(0x1)));
    EXPECT_TRUE(isModifierFlags(Shift | Caps));
    for (ModifierFlags one : {Shift, Control, Option, Command}) EXPECT_TRUE(isModifierFlags(one));
}

TEST(ModifierFlags, Equality) {
    // Equality needs at least one modifier on each side. Two empty sets are not equal, and neither
    // are two sets that hold only Caps Lock.
    EXPECT_FALSE(ModifierFlagsEqual(None, None));
    EXPECT_FALSE(ModifierFlagsEqual(Caps, Caps));
    EXPECT_TRUE(ModifierFlagsEqual(Command | Shift, Command | Shift | Caps));
    // Only the masked bits are compared, so the function bit and the numeric pad bit do not tell
    // these two sets apart.
    EXPECT_TRUE(ModifierFlagsEqual(Command | Fn, Command | Pad));
    EXPECT_FALSE(ModifierFlagsEqual(Command | Shift, Command));
    EXPECT_FALSE(ModifierFlagsEqual(Option, Control));
}

TEST(ModifierFlags, ExactlyOneModifier) {
    struct Case {
        ModifierFlags flags;
        bool control, shift, command, option;
    };
    // Each IsXModifierFlags helper holds only when its modifier is the single modifier left after
    // masking. Two modifiers, or none, make all four false.
    for (const Case& c : {
             Case{Control, true, false, false, false},
             Case{Shift | Caps, false, true, false, false},
             Case{Command | Fn, false, false, true, false},
             Case{Option, false, false, false, true},
             Case{Command | Option, false, false, false, false},
             Case{None, false, false, false, false},
             Case{Control | Shift, false, false, false, false},
         }) {
        EXPECT_EQ(IsControlModifierFlags(c.flags), c.control) << std::hex << c.flags.toRaw();
        EXPECT_EQ(IsShiftModifierFlags(c.flags), c.shift) << std::hex << c.flags.toRaw();
        EXPECT_EQ(IsCommandModifierFlags(c.flags), c.command) << std::hex << c.flags.toRaw();
        EXPECT_EQ(IsOptionModifierFlags(c.flags), c.option) << std::hex << c.flags.toRaw();
    }
}

TEST(ModifierFlags, ContainLooksAtEveryBit) {
    EXPECT_TRUE(ModifierFlagsContain(Command | Shift, Command));
    // The empty set is contained in any set, while any extra bit on the right side, even Caps
    // Lock, makes containment fail.
    EXPECT_TRUE(ModifierFlagsContain(Command, None));
    EXPECT_FALSE(ModifierFlagsContain(Command, Command | Caps));
    EXPECT_TRUE(ModifierFlagsContain(Command | Caps | Fn, Caps | Fn));
    EXPECT_FALSE(ModifierFlagsContain(None, Shift));
}

TEST(ModifierFlags, KeyCodes) {
    struct Case {
        std::uint16_t code;
        bool control, shift, command, option;
    };
    // Key codes are checked one at a time. Codes that no modifier key claims give false for all
    // four helpers, and so do 0 and the largest 16-bit value.
    for (const Case& c : {
             Case{59, true, false, false, false},
             Case{62, true, false, false, false},
             Case{56, false, true, false, false},
             Case{60, false, true, false, false},
             Case{55, false, false, true, false},
             Case{54, false, false, true, false},
             Case{58, false, false, false, true},
             Case{61, false, false, false, true},
             Case{49, false, false, false, false},
             Case{57, false, false, false, false},
             Case{63, false, false, false, false},
             Case{0, false, false, false, false},
             Case{0xFFFF, false, false, false, false},
         }) {
        EXPECT_EQ(IsControlKeyCode(c.code), c.control) << c.code;
        EXPECT_EQ(IsShiftKeyCode(c.code), c.shift) << c.code;
        EXPECT_EQ(IsCommandKeyCode(c.code), c.command) << c.code;
        EXPECT_EQ(IsOptionKeyCode(c.code), c.option) << c.code;
    }
}

TEST(ModifierFlags, EventTapFlagsConvertByMasking) {
    // Conversion keeps only the masked bits: Command | Caps | Pad | 0x100 becomes Command alone.
    EXPECT_EQ(NSEventModifierFlagsFromCGEventFlags(Command | Caps | Pad | raw(0x100)), Command);
    EXPECT_EQ(NSEventModifierFlagsFromCGEventFlags(Shift | Control | Option | Command | Fn), MODIFIER_MASK);
    EXPECT_EQ(NSEventModifierFlagsFromCGEventFlags(Caps), None);
    // The event side is masked and the other side is compared as given. So Command | Caps on both
    // sides differs, while Caps against None matches.
    EXPECT_TRUE(CGEventFlagsEqualToModifierFlags(Command | Caps, Command));
    EXPECT_FALSE(CGEventFlagsEqualToModifierFlags(Command | Caps, Command | Caps));
    EXPECT_TRUE(CGEventFlagsEqualToModifierFlags(Caps, None));
    EXPECT_FALSE(CGEventFlagsEqualToModifierFlags(Command, Command | Shift));

    // A keyboard event made with Command and Caps Lock carries those flags, and matching it goes
    // through the same masking as above.
    auto space = platform::SessionEvent::keyboard(49, true, Command | Caps);
    EXPECT_TRUE(CGEventMatchesModifierFlags(space, Command));
    EXPECT_FALSE(CGEventMatchesModifierFlags(space, Command | Caps));
    // An event made without any flags matches only the empty set.
    EXPECT_FALSE(CGEventMatchesModifierFlags(platform::SessionEvent::keyboard(49, true), Command));
    EXPECT_TRUE(CGEventMatchesModifierFlags(platform::SessionEvent::keyboard(49, true), None));
}

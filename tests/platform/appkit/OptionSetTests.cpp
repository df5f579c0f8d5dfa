// The typed flag set: members and composites keep the numbers other programs store, the operations
// behave as bit operations on those numbers, and a raw value crosses unchanged both ways.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/appkit/Event.h"
#include "platform/runtime/OptionSet.h"

using namespace platform;

namespace {

using Flag = ModifierFlag;

// Shift is 0x20000, and Command, Option and Control together are 0x1C0000, so the four modifiers
// make 0x1E0000. Adding Function gives 0x9E0000, so Function is 0x800000, and Caps Lock adds
// 0x10000. Removing Shift from 0x9E0000 leaves 0x9C0000.
TEST(OptionSet, CompositesHoldTheirNumbers) {
    struct Case {
        const char* name;
        ModifierFlags set;
        std::uint64_t raw;
    };
    for (const Case& c : std::vector<Case>{
             {"nothing", {}, 0},
             {"Shift", Flag::Shift, 0x20000},
             {"Command", Flag::Command, 0x100000},
             {"the four modifiers", ModifierFlagGroup::FourModifiers, 0x1E0000},
             {"Command, Option, Control", {Flag::Command, Flag::Option, Flag::Control}, 0x1C0000},
             {"the four and Function", ModifierFlagGroup::FourModifiers | Flag::Function, 0x9E0000},
             {"the four, Function and Caps Lock", ModifierFlagGroup::FourModifiers | Flag::Function | Flag::CapsLock,
              0x9F0000},
             {"the four and Function, less Shift", (ModifierFlagGroup::FourModifiers | Flag::Function) - Flag::Shift,
              0x9C0000},
             {"device bits", Flag::DeviceLeftOption | Flag::NonCoalesced, 0x120},
             {"device-independent half", ModifierFlagGroup::DeviceIndependent, 0xFFFF0000},
         }) {
        // Each set is checked both ways through the raw number, as well as for emptiness and for
        // its bool conversion.
        EXPECT_EQ(c.set.toRaw(), c.raw) << c.name;
        EXPECT_EQ(ModifierFlags::fromRaw(c.raw), c.set) << c.name;
        EXPECT_EQ(c.set.isEmpty(), c.raw == 0) << c.name;
        EXPECT_EQ(static_cast<bool>(c.set), c.raw != 0) << c.name;
    }
}

TEST(OptionSet, ContainsAllContainsAnyAndRemoval) {
    const ModifierFlags commandShift = Flag::Command | Flag::Shift;
    EXPECT_TRUE(commandShift.contains(Flag::Command));
    EXPECT_TRUE(commandShift.contains(commandShift));
    EXPECT_TRUE(commandShift.contains({})) << "the empty set is in every set";
    EXPECT_FALSE(commandShift.contains(Flag::Command | Flag::Option));
    EXPECT_TRUE(commandShift.containsAny(Flag::Command | Flag::Option));
    EXPECT_FALSE(commandShift.containsAny(Flag::Option | Flag::Control));
    // Unlike contains, containsAny with the empty set is false, because there is no member to
    // share.
    EXPECT_FALSE(commandShift.containsAny({}));

    EXPECT_EQ(commandShift - Flag::Shift, ModifierFlags(Flag::Command));
    EXPECT_EQ(commandShift - Flag::Option, commandShift) << "removing an absent member changes nothing";
    EXPECT_EQ(commandShift & ModifierFlagGroup::FourModifiers, commandShift);
    // Shift is in both sets and cancels, leaving Command from one side and Option from the other.
    EXPECT_EQ((commandShift ^ (Flag::Shift | Flag::Option)), Flag::Command | Flag::Option);

    ModifierFlags flags;
    flags |= Flag::Option;
    flags.add(Flag::CapsLock);
    // Option (0x80000) plus Caps Lock (0x10000) gives 0x90000.
    EXPECT_EQ(flags.toRaw(), 0x90000u);
    flags.remove(Flag::CapsLock);
    flags -= Flag::Shift;
    EXPECT_EQ(flags, ModifierFlags(Flag::Option));
    // The set holds only Option at this point, so intersecting it with Command leaves it empty.
    flags &= Flag::Command;
    EXPECT_TRUE(flags.isEmpty());
}

TEST(OptionSet, RawValuesKeepUnnamedBits) {
    // A stored value may hold bits no member names (device-dependent ones); they survive a round trip
    // and take part in comparisons, so nothing written back differs from what was read.
    constexpr std::uint64_t stored = 0xFFFFFFFFFFFFFFFFULL;
    auto flags = ModifierFlags::fromRaw(stored);
    EXPECT_EQ(flags.toRaw(), stored);
    EXPECT_NE(flags, ModifierFlags::fromRaw(stored - 1));
    // Masking the all-ones value with the group keeps only the four modifier bits.
    EXPECT_EQ((flags & ModifierFlagGroup::FourModifiers).toRaw(), 0x1E0000u);
    // equalsWithin compares only the bits inside the group. Here 0x100008 is Command plus a low
    // bit outside the group, so it matches, while 0x120000 also has Shift inside the group, so it
    // does not.
    EXPECT_TRUE(ModifierFlags::fromRaw(0x100008).equalsWithin(ModifierFlagGroup::FourModifiers, Flag::Command));
    EXPECT_FALSE(ModifierFlags::fromRaw(0x120000).equalsWithin(ModifierFlagGroup::FourModifiers, Flag::Command));
}

}  // namespace

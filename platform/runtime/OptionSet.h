#pragma once

// A set of flags named by an enumeration whose members are single bits: `OptionSet<ModifierFlag>`
// holds Shift | Command the way a bit mask does, but only members and other sets of the same
// enumeration combine with it, so a modifier mask cannot be mixed up with an event mask or a window
// style. Composites are constants of the set type (`{Shift, Control, Option, Command}`); a value that
// is stored or sent as a number (preferences, archives, the bus) crosses with `fromRaw` / `toRaw`,
// keeping every bit, named or not.

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace platform {

template <typename E>
class OptionSet {
    static_assert(std::is_enum_v<E>, "an option set is named by an enumeration");

public:
    using StorageType = std::make_unsigned_t<std::underlying_type_t<E>>;

    constexpr OptionSet() = default;
    // One member is a set of one (so a member can be passed where a set is asked for).
    constexpr OptionSet(E member) : raw_(static_cast<StorageType>(member)) {}
    constexpr OptionSet(std::initializer_list<E> members) {
        for (E member : members) raw_ |= static_cast<StorageType>(member);
    }

    // Every bit of `raw`, named members or not.
    static constexpr OptionSet fromRaw(StorageType raw) {
        OptionSet set;
        set.raw_ = raw;
        return set;
    }
    constexpr StorageType toRaw() const { return raw_; }

    constexpr bool isEmpty() const { return raw_ == 0; }
    constexpr explicit operator bool() const { return raw_ != 0; }

    // Every member of `other` is in this set (an empty `other` is always contained).
    constexpr bool contains(OptionSet other) const { return (raw_ & other.raw_) == other.raw_; }
    // At least one member of `other` is in this set.
    constexpr bool containsAny(OptionSet other) const { return (raw_ & other.raw_) != 0; }
    // This set holds exactly the members of `other` among those of `mask` (others are ignored).
    constexpr bool equalsWithin(OptionSet mask, OptionSet other) const { return (*this & mask) == (other & mask); }

    constexpr void add(OptionSet other) { raw_ |= other.raw_; }
    constexpr void remove(OptionSet other) { raw_ &= ~other.raw_; }

    friend constexpr bool operator==(OptionSet, OptionSet) = default;

    friend constexpr OptionSet operator|(OptionSet a, OptionSet b) { return fromRaw(a.raw_ | b.raw_); }
    friend constexpr OptionSet operator&(OptionSet a, OptionSet b) { return fromRaw(a.raw_ & b.raw_); }
    friend constexpr OptionSet operator^(OptionSet a, OptionSet b) { return fromRaw(a.raw_ ^ b.raw_); }
    // The members of `a` that are not in `b`.
    friend constexpr OptionSet operator-(OptionSet a, OptionSet b) { return fromRaw(a.raw_ & ~b.raw_); }

    constexpr OptionSet& operator|=(OptionSet other) { return *this = *this | other; }
    constexpr OptionSet& operator&=(OptionSet other) { return *this = *this & other; }
    constexpr OptionSet& operator-=(OptionSet other) { return *this = *this - other; }

private:
    StorageType raw_ = 0;
};

// An enumeration opts in to `Member | Member` giving its set; members of other enumerations do not
// combine.
template <typename E>
inline constexpr bool isOptionSetMember = false;

template <typename E>
requires isOptionSetMember<E>
constexpr OptionSet<E> operator|(E a, E b) { return OptionSet<E>(a) | b; }

}  // namespace platform

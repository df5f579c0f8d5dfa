#pragma once

// Ordering of texts the way the platform's string comparison orders them with the numeric option:
// runs of decimal digits compare by their value ("1.10" after "1.9", "007" the same as "7"), every
// other character by code point, left to right; when one text runs out first, it orders first
// ("2.0" before "2.0.0"). Whole strings, no locale, case-sensitive. This is the comparison that
// version texts are ordered by everywhere.

#include <string_view>

namespace platform {

enum class ComparisonResult { OrderedAscending = -1, OrderedSame = 0, OrderedDescending = 1 };

ComparisonResult compareNumeric(std::string_view a, std::string_view b);

// `a` is a later version than `b`: `compareNumeric(a, b)` is OrderedDescending.
inline bool isNewerVersion(std::string_view a, std::string_view b) {
    return compareNumeric(a, b) == ComparisonResult::OrderedDescending;
}

}  // namespace platform

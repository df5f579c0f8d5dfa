#include "platform/foundation/StringCompare.h"

namespace platform {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digit run starting at `i`, without its leading zeros; `i` moves past the run.
std::string_view digitRun(std::string_view text, std::size_t& i) {
    std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    std::string_view run = text.substr(start, i - start);
    while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
    return run;
}

ComparisonResult order(int c) {
    return c < 0   ? ComparisonResult::OrderedAscending
           : c > 0 ? ComparisonResult::OrderedDescending
                   : ComparisonResult::OrderedSame;
}

}  // namespace

ComparisonResult compareNumeric(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Without leading zeros, a longer run is a larger number; equal lengths compare digit by
            // digit. Runs of any length work, with no overflow.
            std::string_view x = digitRun(a, i), y = digitRun(b, j);
            if (x.size() != y.size()) return order(x.size() < y.size() ? -1 : 1);
            if (int c = x.compare(y)) return order(c);
            continue;
        }
        // UTF-8 bytes order as their code points do.
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
        if (x != y) return order(x < y ? -1 : 1);
        ++i;
        ++j;
    }
    if (i < a.size()) return ComparisonResult::OrderedDescending;
    if (j < b.size()) return ComparisonResult::OrderedAscending;
    return ComparisonResult::OrderedSame;
}

}  // namespace platform

// Dates written in a fixed pattern: the first line is the pattern, the rest the text. Any pattern and
// text either give a date or are refused, and a date that was read can be written in its pattern.

#include <cstdlib>

#include "FuzzSupport.h"
#include "XQKit/DateExtensions.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A zone with daylight saving, so that missing and repeated local hours are reached.
    ::setenv("TZ", "Europe/Berlin", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [format, text] = fuzz::split(fuzz::text(data, size), "\n");
    for (bool china : {false, true}) {
        auto parsed = date(text, format, china);
        if (!parsed) continue;
        (void)string(*parsed, format);
        (void)year(*parsed);
        (void)week(*parsed);
        (void)daysInMonth(*parsed);
    }
    return 0;
}

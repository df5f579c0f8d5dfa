// Uses the library the way another project would: its headers from the installed root, beside the
// standard library's calendar names brought in by a using-directive.
#include <chrono>
#include <cstdio>

#include "XQKit/DateExtensions.h"
#include "XQKit/XQLog.h"
#include "platform/foundation/Date.h"

using namespace std::chrono;
using namespace XQKit;

int main() {
    // 29 February 2024, noon UTC, spelled with std::chrono's calendar literals.
    constexpr year_month_day leapDay = 2024y / February / 29d;
    const auto noon = sys_days{leapDay} + hours{12};
    const auto date =
        platform::Date::fromUnixTime(static_cast<double>(duration_cast<seconds>(noon.time_since_epoch()).count()));
    // XQKit's helpers named like std::chrono's types, qualified; the rest found through the directive.
    const bool fields = XQKit::year(date) == 2024 && XQKit::month(date) == 2 && XQKit::day(date) == 29;
    const bool leap = daysInYear(2024) == 366 && sameDay(date, date.addingTimeInterval(60));
    XQLog("consumer", XQKit::year(date));  // silent unless XQ_LOG_RELEASE=1
    if (!fields || !leap) {
        std::fprintf(stderr, "unexpected calendar answers\n");
        return 1;
    }
    std::printf("%s\n", string(date, "yyyy-MM-dd").c_str());
    return 0;
}

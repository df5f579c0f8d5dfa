/*
 * Converts between the reference-date interval and UTC calendar fields using integer day
 * arithmetic, and formats dates. utcComponents splits the Unix-time interval into whole days and a
 * second of the day, then turns the days into a civil date. fromUTCComponents checks each field,
 * runs the inverse conversion and adds the fraction back. description prints those components, or
 * the raw interval when there are none.
 */
#include "platform/foundation/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/foundation/Value.h"

namespace platform {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Counts January and February as months of the previous year, so each computed year starts in
    // March and a leap day falls at its end.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

bool isLeap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int daysInMonth(std::int64_t y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

}  // namespace

Date Date::now() {
    using namespace std::chrono;
    // A double count of seconds since 1970, so fractions of a second are kept.
    auto since1970 = duration<double>(system_clock::now().time_since_epoch()).count();
    return fromUnixTime(since1970);
}

std::optional<Date::UTCComponents> Date::utcComponents() const {
    double interval = timeIntervalSince1970();
    if (!std::isfinite(interval) || std::fabs(interval) > kMaxCalendarInterval) return std::nullopt;
    double whole = std::floor(interval);
    auto seconds = static_cast<std::int64_t>(whole);  // in range: checked above
    // Rounds toward minus infinity so that secondOfDay stays in 0...86399: seconds = -1 gives days
    // = -((1 + 86399) / 86400) = -1 and secondOfDay = 86399, which is 1969-12-31 23:59:59.
    std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    std::int64_t secondOfDay = seconds - days * 86400;
    UTCComponents parts;
    civilFromDays(days, parts.year, parts.month, parts.day);
    parts.hour = static_cast<int>(secondOfDay / 3600);
    parts.minute = static_cast<int>(secondOfDay / 60 % 60);
    parts.second = static_cast<int>(secondOfDay % 60);
    parts.fraction = interval - whole;
    return parts;
}

std::optional<Date> Date::fromUTCComponents(const UTCComponents& c) {
    constexpr std::int64_t kMaxYear = 31000000;
    // The month is range-checked before daysInMonth runs, so its table index is always 0...11. The
    // negated fraction test also rejects NaN. The year bound keeps days times 86400 far inside
    // int64.
    if (c.year < -kMaxYear || c.year > kMaxYear || c.month < 1 || c.month > 12 || c.day < 1 ||
        c.day > daysInMonth(c.year, c.month) || c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 ||
        c.second < 0 || c.second > 59 || !(c.fraction >= 0 && c.fraction < 1))
        return std::nullopt;
    std::int64_t seconds = daysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
    return fromUnixTime(static_cast<double>(seconds) + c.fraction);
}

std::string Date::description() const {
    auto parts = utcComponents();
    if (!parts) return "<date " + describeReal(seconds_) + ">";
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d +0000", static_cast<long long>(parts->year),
                  parts->month, parts->day, parts->hour, parts->minute, parts->second);
    return text;
}

}  // namespace platform

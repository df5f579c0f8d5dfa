/*
 * Answers calendar questions about dates by asking the user's current calendar at each call,
 * reading every needed field through one component extraction and turning a missing field into 0.
 * Day and month arithmetic goes through one helper that leaves the date unchanged when the
 * calendar cannot move it. Week numbers come from the previous day's week of year, so weeks run
 * from Monday in a Sunday-first calendar, and the same-period comparisons build on the same
 * fields. Every text conversion uses a POSIX-locale formatter in the current time zone.
 */
#include "XQKit/DateExtensions.h"

#include <cstdint>

#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/URL.h"

namespace XQKit {

using platform::Calendar;
using platform::Date;
using Component = platform::Calendar::Component;

namespace {

// Indexed in the order of the Weekday enumerators, so rawValue and weekdayFromRawValue map
// position i to the same name; the enum and this array must change together.
constexpr std::string_view kWeekdayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                              "Friday", "Saturday", "Sunday"};

// The fields every member reads, from one extraction.
Calendar::DateComponents fields(const Calendar& calendar, Date date) {
    return calendar.dateComponents(
        {Component::year, Component::month, Component::day, Component::weekday, Component::weekOfYear,
         Component::weekOfMonth, Component::hour, Component::minute, Component::second},
        date);
}

Calendar::DateComponents fields(Date date) { return fields(Calendar::current(), date); }

// A move the calendar cannot make (dateByAdding gives nothing) leaves the date where it was, so
// dateAdd, the month moves and the week helpers never fail.
Date moved(const Calendar& calendar, Component component, int value, Date date) {
    return calendar.dateByAdding(component, value, date).value_or(date);
}

// Reads the previous day's week of year: in a Sunday-first calendar a Monday's previous day is the
// Sunday that opened a new week, so the Monday already gets the new number, while a Sunday takes
// its Saturday's number. 1 January is fixed at 1 because its previous day lies in the old year.
int week(const Calendar& calendar, Date date) {
    auto f = fields(calendar, date);
    if (f.day == 1 && f.month == 1) return 1;
    return fields(calendar, moved(calendar, Component::day, -1, date)).weekOfYear.value_or(0);
}

platform::DateFormatter posixFormatter(std::string_view format) {
    return platform::DateFormatter(platform::Locale::posix(), platform::TimeZone::current(), std::string(format));
}

// Used only when the calendar cannot build the year's bounds: 2000 and 2024 are leap years, 2100
// is not.
bool isGregorianLeapYear(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::string_view rawValue(Weekday weekday) { return kWeekdayNames[static_cast<int>(weekday)]; }

std::optional<Weekday> weekdayFromRawValue(std::string_view rawValue) {
    for (int i = 0; i < 7; ++i)
        if (kWeekdayNames[i] == rawValue) return static_cast<Weekday>(i);
    return std::nullopt;
}

int year(Date date) { return fields(date).year.value_or(0); }
int month(Date date) { return fields(date).month.value_or(0); }
int day(Date date) { return fields(date).day.value_or(0); }
int hour(Date date) { return fields(date).hour.value_or(0); }
int minute(Date date) { return fields(date).minute.value_or(0); }
int second(Date date) { return fields(date).second.value_or(0); }
int weekOfMonth(Date date) { return fields(date).weekOfMonth.value_or(0); }

int week(Date date) { return week(Calendar::current(), date); }

Weekday weekday(Date date) {
    if (auto named = weekdayFromRawValue(string(date, "EEEE"))) return *named;
    // The POSIX locale always names the day in English; this is the same answer from the calendar.
    int sundayFirst = Calendar::current().component(Component::weekday, date);
    // Calendar weekdays count Sunday as 1; adding 5 modulo 7 maps 1 to 6 (sunday) and 2 to 0
    // (monday), matching the enum's order.
    return static_cast<Weekday>((sundayFirst + 5) % 7);
}

int daysInMonth(Date date) {
    auto range = Calendar::current().range(Component::day, Component::month, date);
    // Zero when the calendar gives no day range for the month.
    return range ? range->count() : 0;
}

int daysInYear(Date date) { return daysInYear(year(date)); }

int daysInYear(int year) {
    Calendar calendar = Calendar::current();
    Calendar::DateComponents thisYear, nextYear;
    thisYear.year = year;
    // Year INT32_MAX has no representable next year, so no end date is built and the leap-year
    // rule answers.
    if (year < INT32_MAX) nextYear.year = year + 1;
    auto start = calendar.date(thisYear);
    auto end = nextYear.year ? calendar.date(nextYear) : std::nullopt;
    if (start && end) {
        // The number of days between 1 January of the year and 1 January of the next: 2024 gives
        // 366.
        if (auto days = calendar.dateComponents({Component::day}, *start, *end).day) return *days;
    }
    return isGregorianLeapYear(year) ? 366 : 365;
}

Date dateAdd(Date date, int days) { return moved(Calendar::current(), Component::day, days, date); }
Date yesterday(Date date) { return dateAdd(date, -1); }
Date dayOfPreviousMonth(Date date) { return moved(Calendar::current(), Component::month, -1, date); }
Date dayOfNextMonth(Date date) { return moved(Calendar::current(), Component::month, 1, date); }

std::vector<Date> datesOfWeek(Date date) {
    Calendar calendar = Calendar::current();
    // w is 1 (Sunday) to 7 (Saturday); k is how many days the week began before the date. A Sunday-first
    // calendar gets Monday-based weeks, and a Sunday (k = -1) gets the week that starts the next day,
    // a rule callers rely on.
    int w = calendar.component(Component::weekday, date);
    // In a Sunday-first calendar a Wednesday has w = 4, so k = 2 and the week starts on the Monday
    // two days earlier; in other calendars k = w - 1 always lands on a Sunday.
    int k = calendar.firstWeekday() == 1 ? w - 2 : w - 1;
    Date start = moved(calendar, Component::day, -k, date);
    std::vector<Date> dates;
    dates.reserve(7);
    // Each day is added to the start separately, so a move the calendar refuses repeats the start
    // date instead of stopping the list short.
    for (int i = 0; i < 7; ++i) dates.push_back(moved(calendar, Component::day, i, start));
    return dates;
}

std::string string(Date date, std::string_view format) { return posixFormatter(format).string(date); }

std::string string(double timestamp, std::string_view format) { return string(Date::fromUnixTime(timestamp), format); }

std::optional<Date> date(std::string_view string, std::string_view format, bool chinaTimeZone) {
    // Text that is not valid UTF-8 is refused before any formatter is built.
    if (!platform::isValidUTF8(string)) return std::nullopt;
    auto formatter = posixFormatter(format);
    if (chinaTimeZone) {
        // If the system does not know the identifier, the formatter keeps the current time zone.
        if (auto shanghai = platform::TimeZone::withIdentifier("Asia/Shanghai")) formatter.setTimeZone(*shanghai);
    }
    return formatter.date(string);
}

bool sameYear(Date date, Date with) {
    Calendar calendar = Calendar::current();
    // The calendar is fetched once so both dates are read with the same settings.
    return fields(calendar, date).year == fields(calendar, with).year;
}

bool sameMonth(Date date, Date with) {
    Calendar calendar = Calendar::current();
    auto a = fields(calendar, date), b = fields(calendar, with);
    return a.year == b.year && a.month == b.month;
}

bool sameWeek(Date date, Date with) {
    Calendar calendar = Calendar::current();
    auto a = fields(calendar, date), b = fields(calendar, with);
    return a.year == b.year && a.month == b.month && week(calendar, date) == week(calendar, with);
}

bool sameDay(Date date, Date with) {
    Calendar calendar = Calendar::current();
    auto a = fields(calendar, date), b = fields(calendar, with);
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

bool sameHour(Date date, Date with) {
    Calendar calendar = Calendar::current();
    auto a = fields(calendar, date), b = fields(calendar, with);
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour;
}

bool sameMinute(Date date, Date with) {
    Calendar calendar = Calendar::current();
    auto a = fields(calendar, date), b = fields(calendar, with);
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute;
}

Date firstDayOfMonth(Date now) {
    // Without an interval for the month the given date comes back unchanged.
    auto interval = Calendar::current().dateInterval(Component::month, now);
    return interval ? interval->start : now;
}

Date lastDayOfMonth(Date now) {
    Calendar calendar = Calendar::current();
    auto interval = calendar.dateInterval(Component::month, now);
    // The month interval ends at the first instant of the next month; one day back gives midnight
    // of the month's last day, so for a date in February 1 March becomes 28 or 29 February.
    return interval ? moved(calendar, Component::day, -1, interval->end()) : now;
}

Date firstDayOfCurrentMonth() { return firstDayOfMonth(Date::now()); }
Date lastDayOfCurrentMonth() { return lastDayOfMonth(Date::now()); }

}  // namespace XQKit

/*
 * Checks the XQKit date helpers against the user's locale and time zone. Each test first creates a
 * UserSettings object, which sets the environment for as long as it lives. It then builds
 * wall-clock dates with `at`, runs the field readers, week numbering, parsing, formatting, day and
 * month arithmetic and period comparisons, and compares results, often rendered with `show`. The
 * helpers read TZ and LANG when they are called, so every call must happen while the right
 * UserSettings object is alive. The last test runs parsing and formatting on four threads at once
 * and counts wrong round trips.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "XQKit/DateExtensions.h"
#include "support/TestSupport.h"

using namespace XQKit;

using platform::Date;

namespace {

// The user's locale and time zone for one test.
class UserSettings {
public:
    // LC_ALL and LC_TIME are given no value so that neither can override LANG; under POSIX
    // precedence either one, if set, would decide the time locale instead.
    UserSettings(const std::string& lang, const std::string& tz)
        : all_("LC_ALL", std::nullopt), time_("LC_TIME", std::nullopt), lang_("LANG", lang), tz_("TZ", tz) {}

private:
    // Members rather than locals, so each variable holds for exactly the lifetime of the
    // UserSettings object.
    xqtest::ScopedEnv all_, time_, lang_, tz_;
};

// A wall-clock time in the current time zone.
Date at(const std::string& text) {
    // The format is chosen by length: "2024-01-31" is exactly 10 characters and is read as a date,
    // while "2024-01-31 10:30" (16) is read with hours and minutes.
    auto parsed = date(text, text.size() > 10 ? "yyyy-MM-dd HH:mm" : "yyyy-MM-dd");
    EXPECT_TRUE(parsed) << text;
    // A text that fails to parse is already reported by the expectation above; the default Date
    // only lets the test go on.
    return parsed.value_or(Date());
}

std::string show(Date date) { return string(date, "yyyy-MM-dd HH:mm"); }

}  // namespace

// Raw values must be the exact English names, and only those exact names read back. Case,
// abbreviation, padding and other languages are rejected.
TEST(Weekday, RawValuesAreTheSevenEnglishNamesExactly) {
    EXPECT_EQ(rawValue(Weekday::monday), "Monday");
    EXPECT_EQ(rawValue(Weekday::sunday), "Sunday");
    for (auto w : {Weekday::monday, Weekday::tuesday, Weekday::wednesday, Weekday::thursday, Weekday::friday,
                   Weekday::saturday, Weekday::sunday})
        EXPECT_EQ(weekdayFromRawValue(rawValue(w)), w);
    for (const char* bad : {"monday", "MONDAY", "Mon", "", " Monday", "Montag"})
        EXPECT_FALSE(weekdayFromRawValue(bad)) << bad;
    // The hash of a Weekday must equal the hash of its raw name, so the two must stay in step.
    EXPECT_EQ(std::hash<Weekday>()(Weekday::friday), std::hash<std::string_view>()("Friday"));
    // The duplicate Monday collapses, leaving two elements.
    std::unordered_set<Weekday> set{Weekday::monday, Weekday::monday, Weekday::sunday};
    EXPECT_EQ(set.size(), 2u);
}

// 2024-01-01 is a Monday, so day i of that week maps to Weekday value i; this relies on monday
// being 0 and sunday 6 in the enum.
TEST(DateFields, WeekdayIsEnglishWhateverTheUserLanguage) {
    for (const char* lang : {"en_US.UTF-8", "de_DE.UTF-8", "zh_CN.UTF-8", "ar_EG.UTF-8", "C"}) {
        UserSettings user(lang, "Asia/Shanghai");
        const char* days[] = {"2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04",
                              "2024-01-05", "2024-01-06", "2024-01-07"};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(weekday(at(days[i])), static_cast<Weekday>(i)) << lang << " " << days[i];
    }
}

TEST(DateFields, ComeFromTheCurrentCalendarAndTimeZone) {
    // 1709251200 is the existing comment's midnight, plus 3 h 25 min 9 s.
    Date instant = Date::fromUnixTime(1709251200 + 3 * 3600 + 25 * 60 + 9);  // 2024-03-01 03:25:09 UTC
    {
        UserSettings user("en_US.UTF-8", "UTC");
        EXPECT_EQ(year(instant), 2024);
        EXPECT_EQ(month(instant), 3);
        EXPECT_EQ(day(instant), 1);
        EXPECT_EQ(hour(instant), 3);
        EXPECT_EQ(minute(instant), 25);
        EXPECT_EQ(second(instant), 9);
        // 1 March falls in the first week of March.
        EXPECT_EQ(weekOfMonth(instant), 1);
    }
    {
        // Los Angeles is UTC-8 in winter, so 03:25 UTC is 19:25 the previous evening. In a
        // Sunday-first calendar February 2024 (which starts on a Thursday) has weeks 1–3, 4–10,
        // 11–17, 18–24 and 25–29, so the 29th is in week 5.
        UserSettings user("en_US.UTF-8", "America/Los_Angeles");  // still 29 February there
        EXPECT_EQ(month(instant), 2);
        EXPECT_EQ(day(instant), 29);
        EXPECT_EQ(hour(instant), 19);
        EXPECT_EQ(weekOfMonth(instant), 5);
    }
}

// The expected numbers match the calendar's week of year taken on the previous day, with 1 January
// fixed at 1. For example, 2023-01-09 looks at Sunday 8 January, which is the US week 2.
TEST(Week, SundayFirstCalendarNumbersMondayBasedWeeks) {
    UserSettings user("en_US.UTF-8", "America/New_York");
    struct Case {
        const char* day;
        int week;
    };
    for (const Case& c : {
             Case{"2023-01-01", 1},  // a Sunday: 1 January is always week 1
             Case{"2023-01-02", 1},  // Monday
             Case{"2023-01-07", 1},  // Saturday
             Case{"2023-01-08", 1},  // Sunday: the same number as the Saturday before it
             Case{"2023-01-09", 2},  // Monday: the next number
             Case{"2024-01-01", 1},  // a Monday
             Case{"2024-01-06", 1}, Case{"2024-01-07", 1}, Case{"2024-01-08", 2}, Case{"2022-01-01", 1},  // a Saturday
             Case{"2022-01-02", 1},                         // Sunday: the Saturday before is in week 1
             Case{"2022-01-03", 2}, Case{"2024-12-31", 1},  // the day before lies in the calendar's first week of 2025
         })
        EXPECT_EQ(week(at(c.day)), c.week) << c.day;
}

// In the Monday-first German calendar the same rule gives 2024-01-08 week 1, because Sunday the
// 7th ends week 1. 2021-01-02 gives 53, because 1 January 2021, a Friday, lies in week 53 of 2020.
TEST(Week, MondayFirstCalendarShiftsByTheDayBefore) {
    UserSettings user("de_DE.UTF-8", "Europe/Berlin");
    struct Case {
        const char* day;
        int week;
    };
    for (const Case& c : {Case{"2024-01-01", 1}, Case{"2024-01-07", 1}, Case{"2024-01-08", 1}, Case{"2024-01-09", 2},
                          Case{"2021-01-01", 1}, Case{"2021-01-02", 53}})
        EXPECT_EQ(week(at(c.day)), c.week) << c.day;
}

// Dates that do not exist are rejected rather than rolled over, and so are extra text before or
// after, an empty text or format, and the wrong separator. Month and day names are read only in
// English.
TEST(DateParsing, TextsThatDoNotFitAreAbsent) {
    UserSettings user("en_US.UTF-8", "UTC");
    struct Case {
        const char* text;
        const char* format;
        bool fits;
    };
    for (const Case& c : {
             Case{"2024-02-29", "yyyy-MM-dd", true},
             Case{"2024-02-30", "yyyy-MM-dd", false},
             Case{"2023-02-29", "yyyy-MM-dd", false},
             Case{"2024-04-31", "yyyy-MM-dd", false},
             Case{"2024-13-01", "yyyy-MM-dd", false},
             Case{"2024-01-01 24:00", "yyyy-MM-dd HH:mm", false},
             Case{"2024-01-01x", "yyyy-MM-dd", false},
             Case{"x2024-01-01", "yyyy-MM-dd", false},
             Case{"", "yyyy-MM-dd", false},
             Case{"2024-01-01", "", false},
             Case{"2024/01/01", "yyyy-MM-dd", false},
             Case{"\xff\xfe", "yyyy", false},
             Case{"Wednesday, 3 January 2024", "EEEE, d MMMM yyyy", true},
             Case{"Mittwoch, 3 Januar 2024", "EEEE, d MMMM yyyy", false},
         })
        EXPECT_EQ(date(c.text, c.format).has_value(), c.fits) << c.text << " | " << c.format;
}

TEST(DateParsing, ChinaTimeZoneReadsTheWallClockInUTCPlus8) {
    UserSettings user("en_US.UTF-8", "America/New_York");
    // The third argument reads the text as UTC+8: 08:00 there is 00:00 UTC, which is 1709251200.
    auto china = date("2024-03-01 08:00:00", "yyyy-MM-dd HH:mm:ss", true);
    ASSERT_TRUE(china);
    EXPECT_EQ(china->timeIntervalSince1970(), 1709251200.0);
    auto local = date("2024-03-01 08:00:00", "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(local);
    // Without it the text is read in New York, which is UTC-5 on 1 March: 08:00 local is 13:00
    // UTC, 13 hours later.
    EXPECT_EQ(local->timeIntervalSince1970(), 1709251200.0 + 13 * 3600);
}

TEST(DateParsing, MissingFieldsDefaultToTheYear2000) {
    UserSettings user("en_US.UTF-8", "UTC");
    // Fields absent from the format default to 2000-01-01, not to today.
    auto time = date("12:30", "HH:mm");
    ASSERT_TRUE(time);
    EXPECT_EQ(string(*time, "yyyy-MM-dd HH:mm"), "2000-01-01 12:30");
}

// Names come out in English even under French, and the clock follows TZ: epoch 0 is 08:00 in
// Shanghai.
TEST(DateFormatting, UsesThePOSIXLocaleAndTheCurrentTimeZone) {
    {
        UserSettings user("fr_FR.UTF-8", "UTC");
        EXPECT_EQ(string(0.0, "yyyy-MM-dd HH:mm:ss"), "1970-01-01 00:00:00");
        EXPECT_EQ(string(0.0, "EEEE d MMMM yyyy"), "Thursday 1 January 1970");
        // The quarter second is shown by SSS as .250.
        EXPECT_EQ(string(Date::fromUnixTime(1709251200.25), "HH:mm:ss.SSS"), "00:00:00.250");
    }
    {
        UserSettings user("zh_CN.UTF-8", "Asia/Shanghai");
        EXPECT_EQ(string(0.0, "yyyy-MM-dd HH:mm:ss"), "1970-01-01 08:00:00");
        // Quoted text is copied as it stands.
        EXPECT_EQ(string(0.0, "'literal' yyyy"), "literal 1970");
    }
    UserSettings user("en_US.UTF-8", "UTC");
    // An empty format gives an empty string.
    EXPECT_EQ(string(0.0, ""), "");
}

// Leap years are those divisible by 4, except centuries not divisible by 400: 1900 and 2100 have
// 365 days, 1600, 2000 and 2400 have 366.
TEST(DaysInYear, LeapRules) {
    UserSettings user("en_US.UTF-8", "Europe/London");
    struct Case {
        int year, days;
    };
    for (const Case& c : {Case{2000, 366}, Case{1900, 365}, Case{2024, 366}, Case{2023, 365}, Case{2100, 365},
                          Case{1600, 366}, Case{2400, 366}, Case{1996, 366}})
        EXPECT_EQ(daysInYear(c.year), c.days) << c.year;
    // The Date overload counts the days of that date's year.
    EXPECT_EQ(daysInYear(at("2024-07-01")), 366);
    EXPECT_EQ(daysInYear(at("2023-07-01")), 365);
    // Years far outside the calendar's range still answer.
    for (int year : {INT32_MAX, INT32_MIN}) {
        // At the integer limits only the range of the answer is checked; the call must return a
        // year length.
        int days = daysInYear(year);
        EXPECT_TRUE(days == 365 || days == 366) << year;
    }
}

// Covers February in leap and non-leap years, including the century rules for 1900 and 2000, and
// both 30- and 31-day months.
TEST(DaysInMonth, LengthOfTheDatesMonth) {
    UserSettings user("en_US.UTF-8", "UTC");
    struct Case {
        const char* day;
        int days;
    };
    for (const Case& c :
         {Case{"2024-02-10", 29}, Case{"2023-02-10", 28}, Case{"1900-02-01", 28}, Case{"2000-02-28", 29},
          Case{"2024-04-30", 30}, Case{"2024-01-31", 31}, Case{"2024-12-01", 31}})
        EXPECT_EQ(daysInMonth(at(c.day)), c.days) << c.day;
}

TEST(Moving, DaysAndMonthsCarryOverAndKeepTheTimeOfDay) {
    UserSettings user("en_US.UTF-8", "America/New_York");
    // Adding days carries across month and year ends; adding 366 to 1 January 2024 lands on 1
    // January 2025.
    EXPECT_EQ(show(dateAdd(at("2024-01-31 10:30"), 1)), "2024-02-01 10:30");
    EXPECT_EQ(show(dateAdd(at("2024-01-01 10:30"), -1)), "2023-12-31 10:30");
    EXPECT_EQ(show(dateAdd(at("2024-01-01 10:30"), 366)), "2025-01-01 10:30");
    EXPECT_EQ(show(yesterday(at("2024-03-01 00:00"))), "2024-02-29 00:00");
    // 31 January has no match in February, so the day is clamped to the 29th; the same happens
    // going back from 31 March.
    EXPECT_EQ(show(dayOfNextMonth(at("2024-01-31 09:00"))), "2024-02-29 09:00");
    EXPECT_EQ(show(dayOfPreviousMonth(at("2024-03-31 09:00"))), "2024-02-29 09:00");
    EXPECT_EQ(show(dayOfPreviousMonth(at("2024-01-15 09:00"))), "2023-12-15 09:00");
    // Across the spring change of clocks: the next day at the same wall time, 23 hours later.
    Date before = at("2024-03-09 12:00");
    Date after = dateAdd(before, 1);
    EXPECT_EQ(show(after), "2024-03-10 12:00");
    // 10 March 2024 is the spring change in New York, so one calendar day is only 23 hours while
    // the wall time stays 12:00.
    EXPECT_EQ(after.timeIntervalSince(before), 23 * 3600.0);
}

// With en_US the list runs Monday to Sunday. A Sunday gets the list starting the next day: for
// example 2024-01-07 gives 8–14 January, keeping the time of day.
TEST(DatesOfWeek, SundayFirstCalendarRunsMondayToSunday) {
    UserSettings user("en_US.UTF-8", "UTC");
    struct Case {
        const char* date;
        const char* first;
        const char* last;
    };
    for (const Case& c : {
             Case{"2024-01-03 15:45", "2024-01-01 15:45", "2024-01-07 15:45"},  // a Wednesday
             Case{"2024-01-01 15:45", "2024-01-01 15:45", "2024-01-07 15:45"},  // a Monday starts its week
             Case{"2024-01-06 08:00", "2024-01-01 08:00", "2024-01-07 08:00"},  // a Saturday
             // A Sunday belongs to the list that starts on the next day.
             Case{"2024-01-07 08:00", "2024-01-08 08:00", "2024-01-14 08:00"},
             Case{"2024-03-03 23:59", "2024-03-04 23:59", "2024-03-10 23:59"},
             Case{"2023-12-31 00:00", "2024-01-01 00:00", "2024-01-07 00:00"},  // across a year's end
         }) {
        auto week = datesOfWeek(at(c.date));
        ASSERT_EQ(week.size(), 7u);
        EXPECT_EQ(show(week.front()), c.first) << c.date;
        EXPECT_EQ(show(week.back()), c.last) << c.date;
        // UTC has no clock changes, so neighbouring entries are exactly 86400 s apart.
        for (std::size_t i = 1; i < week.size(); ++i) EXPECT_EQ(week[i].timeIntervalSince(week[i - 1]), 86400.0);
    }
    // From Monday to Saturday the list is the week `week` numbers: all seven days share the date's number.
    for (const char* day : {"2024-05-06 12:00", "2024-05-08 12:00", "2024-05-11 12:00"}) {
        Date date = at(day);
        // Because week numbering gives Sunday the number of the Saturday before it, all seven
        // entries share the date's number.
        for (Date member : datesOfWeek(date)) EXPECT_EQ(week(member), week(date)) << day << " / " << show(member);
    }
}

// Here the list is Sunday to Saturday, so Wednesday 2024-01-03 gives 2023-12-31 to 2024-01-06, and
// a Sunday starts its own list.
TEST(DatesOfWeek, OtherCalendarsRunSundayToSaturday) {
    for (const char* lang : {"de_DE.UTF-8", "en_US@fw=mon"}) {
        UserSettings user(lang, "UTC");
        auto week = datesOfWeek(at("2024-01-03 15:45"));
        EXPECT_EQ(show(week.front()), "2023-12-31 15:45") << lang;
        EXPECT_EQ(show(week.back()), "2024-01-06 15:45") << lang;
        EXPECT_EQ(show(datesOfWeek(at("2024-01-07 08:00")).front()), "2024-01-07 08:00") << lang;
    }
}

// Each row turns from true to false at one level, and every level finer than the first false one
// is false too.
TEST(SamePeriod, ComparesCalendarFields) {
    UserSettings user("en_US.UTF-8", "Asia/Shanghai");
    struct Case {
        const char *a, *b;
        bool year, month, week, day, hour, minute;
    };
    for (const Case& c : {
             Case{"2024-05-06 10:20", "2024-05-06 10:20", true, true, true, true, true, true},
             Case{"2024-05-06 10:20", "2024-05-06 10:59", true, true, true, true, true, false},
             Case{"2024-05-06 10:20", "2024-05-06 11:20", true, true, true, true, false, false},
             Case{"2024-05-06 10:20", "2024-05-07 10:20", true, true, true, false, false, false},
             Case{"2024-05-06 10:20", "2024-05-13 10:20", true, true, false, false, false, false},
             Case{"2024-05-06 10:20", "2024-06-06 10:20", true, false, false, false, false, false},
             Case{"2024-05-06 10:20", "2023-05-06 10:20", false, false, false, false, false, false},
             // One Monday-based week, two months: not the same week.
             Case{"2025-03-31 09:00", "2025-04-01 09:00", true, false, false, false, false, false},
             // Sunday belongs with the Saturday before it.
             Case{"2024-05-11 09:00", "2024-05-12 09:00", true, true, true, false, false, false},
             Case{"2024-05-12 09:00", "2024-05-13 09:00", true, true, false, false, false, false},
         }) {
        Date a = at(c.a), b = at(c.b);
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sameYear(a, b), c.year);
        EXPECT_EQ(sameMonth(a, b), c.month);
        EXPECT_EQ(sameWeek(a, b), c.week);
        EXPECT_EQ(sameDay(a, b), c.day);
        EXPECT_EQ(sameHour(a, b), c.hour);
        EXPECT_EQ(sameMinute(a, b), c.minute);
    }
}

TEST(CurrentMonth, FirstAndLastDayAtMidnight) {
    UserSettings user("en_US.UTF-8", "Asia/Shanghai");
    EXPECT_EQ(show(firstDayOfMonth(at("2024-02-15 13:00"))), "2024-02-01 00:00");
    EXPECT_EQ(show(lastDayOfMonth(at("2024-02-15 13:00"))), "2024-02-29 00:00");
    EXPECT_EQ(show(lastDayOfMonth(at("2023-02-15 13:00"))), "2023-02-28 00:00");
    EXPECT_EQ(show(lastDayOfMonth(at("2024-12-31 23:59"))), "2024-12-31 00:00");
    EXPECT_EQ(show(firstDayOfMonth(at("2024-12-01 00:00"))), "2024-12-01 00:00");

    // The current-month helpers depend on the clock, so they are checked for properties rather
    // than for a fixed date.
    Date now = Date::now();
    Date first = firstDayOfCurrentMonth(), last = lastDayOfCurrentMonth();
    EXPECT_LE(first, now);
    EXPECT_EQ(day(first), 1);
    EXPECT_EQ(string(first, "HH:mm:ss"), "00:00:00");
    EXPECT_EQ(day(last), daysInMonth(now));
    EXPECT_TRUE(sameMonth(first, last));
}

// A shared parser or formatter that is not thread-safe would show up as a failed parse, a changed
// text or a wrong day. Failures are counted atomically and checked after the join.
TEST(DateExtensions, SafeOnSeveralThreadsAtOnce) {
    UserSettings user("en_US.UTF-8", "Asia/Shanghai");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // (i + t) % 9 runs from 0 to 8, giving months 1 to 9, so the "2024-0" prefix
                // always yields a two-digit month.
                std::string text = "2024-0" + std::to_string(1 + (i + t) % 9) + "-15 10:30";
                auto parsed = date(text, "yyyy-MM-dd HH:mm");
                if (!parsed || string(*parsed, "yyyy-MM-dd HH:mm") != text || day(*parsed) != 15 ||
                    datesOfWeek(*parsed).size() != 7)
                    ++wrong;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

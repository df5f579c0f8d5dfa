/*
 * Checks how locale, time zone and calendar are taken from the process environment, and how
 * calendar arithmetic and date formatting behave on top of them. A test that reads the environment
 * first builds an Environment, which unsets LC_ALL, LC_TIME, LANG and TZ for its lifetime. It then
 * sets only the variables it needs with ScopedEnv. Dates are built and printed through the helpers
 * at and show, which use the POSIX locale and a minute-precision pattern so expected strings do
 * not depend on the host locale. The expectations assume both helpers follow the TZ in force, so a
 * test sets TZ before calling them.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "support/TestSupport.h"

using platform::Calendar;
using platform::Date;
using platform::DateFormatter;
using platform::Locale;
using platform::TimeZone;
using xqtest::ScopedEnv;
using Component = Calendar::Component;

namespace {

// Each ScopedEnv is given std::nullopt, which unsets the variable. With all four cleared,
// Locale::current and TimeZone::current fall back to their defaults, as the locale test expects
// right after creating one.
struct Environment {
    ScopedEnv all{"LC_ALL", std::nullopt}, time{"LC_TIME", std::nullopt}, lang{"LANG", std::nullopt},
        tz{"TZ", std::nullopt};
};

// The POSIX locale keeps numbers and names unlocalized. The pattern stops at minutes, so seconds
// never affect a comparison.
std::string show(Date date, const std::string& pattern = "yyyy-MM-dd HH:mm") {
    DateFormatter formatter;
    formatter.setLocale(Locale::posix());
    formatter.setDateFormat(pattern);
    return formatter.string(date);
}

// A parse failure is recorded as a test failure naming the text, and a default Date is returned so
// the test can go on. Expectations built on that value then fail as well.
Date at(const std::string& text) {
    DateFormatter formatter;
    formatter.setLocale(Locale::posix());
    formatter.setDateFormat("yyyy-MM-dd HH:mm");
    auto date = formatter.date(text);
    EXPECT_TRUE(date) << text;
    return date.value_or(Date());
}

}  // namespace

TEST(Locale, CurrentComesFromTheEnvironmentInPOSIXForm) {
    struct Case {
        const char* name;
        const char* identifier;
    };
    // The conversion drops the encoding after the dot and the @euro modifier but keeps other @
    // keywords. C, C.UTF-8, POSIX and the empty name all map to en_US_POSIX.
    for (const Case& c :
         {Case{"de_DE.UTF-8", "de_DE"}, Case{"de_DE.UTF-8@euro", "de_DE"}, Case{"C", "en_US_POSIX"},
          Case{"C.UTF-8", "en_US_POSIX"}, Case{"POSIX", "en_US_POSIX"}, Case{"", "en_US_POSIX"}, Case{"zh_CN", "zh_CN"},
          Case{"en_GB@fw=sun", "en_GB@fw=sun"}, Case{"th_TH.UTF-8@calendar=gregorian", "th_TH@calendar=gregorian"}})
        EXPECT_EQ(platform::localeIdentifierFromPOSIXName(c.name), c.identifier) << c.name;

    Environment env;
    EXPECT_EQ(Locale::current().identifier(), "en_US_POSIX");
    // The earlier ScopedEnvs stay alive, so each step adds one more variable. LANG is used alone,
    // LC_TIME wins over LANG, and LC_ALL wins over both.
    ScopedEnv lang("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(Locale::current().identifier(), "fr_FR");
    ScopedEnv time("LC_TIME", "de_CH.UTF-8");
    EXPECT_EQ(Locale::current().identifier(), "de_CH");
    ScopedEnv all("LC_ALL", "ja_JP.UTF-8");
    EXPECT_EQ(Locale::current().identifier(), "ja_JP");
}

TEST(TimeZone, CurrentComesFromTZInEveryForm) {
    Environment env;
    struct Case {
        const char* tz;
        const char* identifier;
        int offset;  // at 2024-01-15 UTC
    };
    // Offsets are read at Unix time 1705276800, a winter instant, so New York gives -5 h = -18000
    // s. A leading colon and a full zoneinfo path both reduce to the zone name. POSIX rules become
    // fixed GMT zones with the POSIX sign inverted: CST-8 is eight hours ahead, and <+0530>-5:30
    // gives 5*3600 + 30*60 = 19800 s. Empty and unknown names fall back to GMT.
    for (const Case& c :
         {Case{"Asia/Shanghai", "Asia/Shanghai", 8 * 3600}, Case{":Asia/Shanghai", "Asia/Shanghai", 8 * 3600},
          Case{"/usr/share/zoneinfo/Europe/Berlin", "Europe/Berlin", 3600}, Case{"UTC", "UTC", 0}, Case{"", "GMT", 0},
          Case{"America/New_York", "America/New_York", -5 * 3600}, Case{"CST-8", "GMT+08:00", 8 * 3600},
          Case{"<+0530>-5:30", "GMT+05:30", 19800}, Case{"Nowhere/Atlantis", "GMT", 0}}) {
        ScopedEnv tz("TZ", c.tz);
        TimeZone zone = TimeZone::current();
        EXPECT_EQ(zone.identifier(), c.identifier) << c.tz;
        EXPECT_EQ(zone.secondsFromGMT(Date::fromUnixTime(1705276800)), c.offset) << c.tz;
    }
}

TEST(TimeZone, KnownIdentifiersAndFixedOffsets) {
    // Unknown and empty names yield an empty optional rather than a GMT fallback, unlike
    // TimeZone::current.
    EXPECT_FALSE(TimeZone::withIdentifier("Not/AZone"));
    EXPECT_FALSE(TimeZone::withIdentifier(""));
    auto york = TimeZone::withIdentifier("America/New_York");
    ASSERT_TRUE(york);
    EXPECT_EQ(york->secondsFromGMT(Date::fromUnixTime(1705276800)), -5 * 3600);  // January
    // 1720000000 falls in summer, when New York is on daylight time and one hour less behind GMT.
    EXPECT_EQ(york->secondsFromGMT(Date::fromUnixTime(1720000000)), -4 * 3600);  // July
    EXPECT_EQ(TimeZone::withSecondsFromGMT(8 * 3600).identifier(), "GMT+08:00");
    // A fixed-offset zone gives the same offset at any date, here the default Date: -(3*3600 +
    // 1800) = -12600 s.
    EXPECT_EQ(TimeZone::withSecondsFromGMT(-(3 * 3600 + 1800)).secondsFromGMT(Date()), -(3 * 3600 + 1800));
    EXPECT_EQ(TimeZone::gmt().secondsFromGMT(Date()), 0);
}

TEST(Calendar, FirstWeekdayAndKindFollowTheLocale) {
    Environment env;
    ScopedEnv tz("TZ", "UTC");
    struct Case {
        const char* lang;
        const char* identifier;
        int firstWeekday;
    };
    // firstWeekday counts from 1 = Sunday. en_US and C give 1, de_DE and en_GB give 2, and an @fw=
    // keyword overrides the locale default either way. The calendar kind also comes from the
    // locale: th_TH defaults to buddhist, and @calendar= selects another.
    for (const Case& c : {Case{"en_US.UTF-8", "gregorian", 1}, Case{"de_DE.UTF-8", "gregorian", 2},
                          Case{"en_GB.UTF-8", "gregorian", 2}, Case{"en_US@fw=mon", "gregorian", 2},
                          Case{"de_DE@fw=sun", "gregorian", 1}, Case{"th_TH.UTF-8", "buddhist", 1},
                          Case{"ja_JP@calendar=japanese", "japanese", 1}, Case{"C", "gregorian", 1}}) {
        ScopedEnv lang("LANG", c.lang);
        Calendar calendar = Calendar::current();
        EXPECT_EQ(calendar.identifier(), c.identifier) << c.lang;
        EXPECT_EQ(calendar.firstWeekday(), c.firstWeekday) << c.lang;
    }
}

TEST(Calendar, ByIdentifier) {
    Environment env;
    EXPECT_EQ(Calendar::withIdentifier("japanese")->identifier(), "japanese");
    EXPECT_EQ(Calendar::withIdentifier("gregorian")->identifier(), "gregorian");
    EXPECT_FALSE(Calendar::withIdentifier("nonsense"));
    EXPECT_FALSE(Calendar::withIdentifier(""));
    // Only bare calendar names are accepted; a locale-style @ keyword makes the identifier
    // invalid.
    EXPECT_FALSE(Calendar::withIdentifier("gregorian@fw=mon"));
}

TEST(Calendar, CopiesAreIndependent) {
    Environment env;
    ScopedEnv tz("TZ", "UTC");
    Calendar a = Calendar::current();
    // Calendar copies by value: changing zone and first weekday on b leaves a untouched. Unix time
    // 0 is hour 0 in UTC and hour 9 in Tokyo, which is UTC+9.
    Calendar b = a;
    b.setTimeZone(*TimeZone::withIdentifier("Asia/Tokyo"));
    b.setFirstWeekday(2);
    EXPECT_EQ(a.timeZone().identifier(), "UTC");
    EXPECT_EQ(b.timeZone().identifier(), "Asia/Tokyo");
    EXPECT_EQ(a.firstWeekday(), 1);
    EXPECT_EQ(a.component(Component::hour, Date::fromUnixTime(0)), 0);
    EXPECT_EQ(b.component(Component::hour, Date::fromUnixTime(0)), 9);
}

TEST(Calendar, DatesFromComponentsCarryOver) {
    Environment env;
    ScopedEnv tz("TZ", "UTC");
    Calendar calendar = Calendar::current();
    Calendar::DateComponents c;
    c.year = 2024;
    c.month = 1;
    c.day = 32;
    c.hour = 25;
    // Out-of-range components carry into larger units. Day 32 of month 1 becomes day 1 of month 2,
    // and hour 25 adds one more day, leaving hour 1. The result is day 2 at 01:00.
    EXPECT_EQ(show(*calendar.date(c)), "2024-02-02 01:00");
    Calendar::DateComponents onlyYear;
    onlyYear.year = 2024;
    // Unset components take their lowest value, so a year alone gives the first day at midnight.
    EXPECT_EQ(show(*calendar.date(onlyYear)), "2024-01-01 00:00");
}

TEST(Calendar, IntervalsRangesAndDifferences) {
    Environment env;
    ScopedEnv tz("TZ", "Europe/Berlin");
    Calendar calendar = Calendar::current();
    // Berlin skips 02:00 to 03:00 that day, so the day interval starts at local midnight but lasts
    // only 23 hours.
    Date date = at("2024-03-31 14:45");  // the clocks go forward at 02:00 that day
    auto day = calendar.dateInterval(Component::day, date);
    ASSERT_TRUE(day);
    EXPECT_EQ(show(day->start), "2024-03-31 00:00");
    EXPECT_EQ(day->duration, 23 * 3600.0);
    auto month = calendar.dateInterval(Component::month, date);
    EXPECT_EQ(show(month->start), "2024-03-01 00:00");
    EXPECT_EQ(show(month->end()), "2024-04-01 00:00");
    EXPECT_EQ(show(calendar.dateInterval(Component::year, date)->start), "2024-01-01 00:00");
    EXPECT_EQ(show(calendar.dateInterval(Component::hour, date)->start), "2024-03-31 14:00");
    // The locale here is POSIX, with Sunday-first weeks, so this Sunday opens its own week.
    EXPECT_EQ(show(calendar.dateInterval(Component::weekOfYear, date)->start), "2024-03-31 00:00");  // Sunday-first
    // range of day within month counts that month's days: 29 for a leap February. Within the year
    // it gives 366. A larger unit inside a smaller one has no range, so the optional is empty.
    EXPECT_EQ(calendar.range(Component::day, Component::month, at("2024-02-10 00:00"))->count(), 29);
    EXPECT_EQ(calendar.range(Component::day, Component::year, date)->count(), 366);
    EXPECT_FALSE(calendar.range(Component::year, Component::day, date));
    auto difference = calendar.dateComponents({Component::day}, at("2024-01-01 00:00"), at("2025-01-01 00:00"));
    EXPECT_EQ(difference.day, 366);
}

TEST(Calendar, StartOfADayWithoutMidnight) {
    Environment env;
    ScopedEnv tz("TZ", "America/Sao_Paulo");  // 2018-11-04 began at 01:00
    Calendar calendar = Calendar::current();
    // The zone jumped from 00:00 straight to 01:00 that day, so startOfDay returns the first
    // instant that exists, 01:00, not a midnight in the previous day.
    Date start = calendar.startOfDay(at("2018-11-04 12:00"));
    EXPECT_EQ(show(start), "2018-11-04 01:00");
}

TEST(DateFormatter, KeepsItsOwnSettings) {
    Environment env;
    ScopedEnv tz("TZ", "UTC");
    DateFormatter formatter;
    formatter.setDateFormat("EEEE HH:mm");
    formatter.setLocale(Locale("de_DE"));
    formatter.setTimeZone(*TimeZone::withIdentifier("Asia/Tokyo"));
    // The formatter's own locale and zone override the environment: de_DE gives the German weekday
    // name, and Tokyo shifts Unix time 0 to 09:00.
    EXPECT_EQ(formatter.string(Date::fromUnixTime(0)), "Donnerstag 09:00");
    auto parsed = formatter.date("Donnerstag 09:00");
    ASSERT_TRUE(parsed);
    // The pattern has no date fields, so parsing falls back to the default day shown here. 09:00
    // Tokyo on that day is midnight in UTC.
    EXPECT_EQ(show(*parsed, "yyyy-MM-dd HH:mm"), "2000-01-01 00:00");  // 09:00 in Tokyo
}

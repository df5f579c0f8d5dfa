#pragma once

// A point in time, counted in seconds from the platform's reference date, 2001-01-01 00:00:00 UTC.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class Date {
public:
    static constexpr double kIntervalBetween1970AndReferenceDate = 978307200.0;

    constexpr Date() = default;
    static constexpr Date fromReferenceInterval(double seconds) { return Date(seconds); }
    static constexpr Date fromUnixTime(double seconds) { return Date(seconds - kIntervalBetween1970AndReferenceDate); }
    // The current wall-clock time.
    static Date now();

    constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
    constexpr double timeIntervalSince1970() const { return seconds_ + kIntervalBetween1970AndReferenceDate; }
    constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
    constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }

    // The platform's description, in UTC: "2001-01-01 00:00:00 +0000". A date that is not finite or
    // lies beyond `kMaxCalendarInterval` has no calendar form and describes itself by its interval.
    std::string description() const;

    // The proleptic Gregorian calendar in UTC, year 0 being 1 BC. Done in whole-number arithmetic,
    // so no year is out of reach of the conversion (unlike time_t and struct tm).
    struct UTCComponents {
        std::int64_t year = 2001;
        int month = 1, day = 1, hour = 0, minute = 0, second = 0;
        double fraction = 0;  // of the second, in [0, 1)
    };
    static constexpr double kMaxCalendarInterval = 1e15;  // about 31 million years either way
    std::optional<UTCComponents> utcComponents() const;
    // Absent when a field is out of its range (month 1...12, day within the month, hour 0...23,
    // minute and second 0...59) or the year is beyond the calendar's reach.
    static std::optional<Date> fromUTCComponents(const UTCComponents& components);

    friend constexpr auto operator<=>(const Date&, const Date&) = default;

private:
    constexpr explicit Date(double seconds) : seconds_(seconds) {}
    double seconds_ = 0;
};

}  // namespace platform

#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace korvalin {

// An absolute time: seconds since 2001-01-01 00:00:00 UTC.
struct Date {
    double secondsSinceReferenceDate = 0;

    static constexpr double unixOffset = 978307200.0;

    static Date fromUnix(double unixSeconds) { return Date{unixSeconds - unixOffset}; }
    double unixSeconds() const { return secondsSinceReferenceDate + unixOffset; }

    Date adding(double seconds) const { return Date{secondsSinceReferenceDate + seconds}; }
    double secondsSince(Date other) const { return secondsSinceReferenceDate - other.secondsSinceReferenceDate; }

    // The stored text form "yyyy-MM-dd HH:mm:ss.SSS" in UTC (milliseconds, rounded).
    std::string databaseText() const;
    // Reads that form; seconds and the fraction may be absent ("yyyy-MM-dd HH:mm").
    static std::optional<Date> fromDatabaseText(std::string_view text);

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

}  // namespace korvalin

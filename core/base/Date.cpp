/*
 * Converts between Date and its UTC text with its own calendar arithmetic, so the process's time
 * zone plays no part. Writing rounds to milliseconds, clamps, splits off the whole days and turns
 * them into a civil date. Reading parses the fields, checks their ranges and goes back through the
 * day count. Both directions use the same earliest and latest times.
 */
#include "base/Date.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvalin {

// Days from civil date, proleptic Gregorian (Howard Hinnant's algorithm).
static long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the very end: January and February
    // belong to the year before.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day within the March-based year, from 0: 1 March gives 2 / 5 = 0 and 1 April gives (153 + 2)
    // / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 Gregorian years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

static void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Division truncates towards zero, so negative days are shifted first to round down; doe then
    // stays within 0 to 146096.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

namespace {

// The times the text form can hold: years 0000 to 9999 (in Unix milliseconds).
constexpr double earliestMillis = -62167219200000.0;  // 0000-01-01 00:00:00.000
constexpr double latestMillis = 253402300799999.0;    // 9999-12-31 23:59:59.999

}  // namespace

std::string Date::databaseText() const {
    // A time outside the four-digit years is written as the nearest one inside,
    // so every written text reads back.
    double unixMillis = std::round(unixSeconds() * 1000.0);
    // NaN would pass through clamp unchanged and has no integer value to cast to, so it is written
    // as 1970-01-01 00:00:00.000.
    if (std::isnan(unixMillis)) unixMillis = 0;
    long long millis = static_cast<long long>(std::clamp(unixMillis, earliestMillis, latestMillis));
    // Rounds down before 1970 too, so `rest` is never negative: -1 ms gives day -1 and rest
    // 86399999, written as 1969-12-31 23:59:59.999.
    long long days = millis >= 0 ? millis / 86400000 : -((-millis + 86399999) / 86400000);
    long long rest = millis - days * 86400000;
    long long y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u %02lld:%02lld:%02lld.%03lld", y, m, d, rest / 3600000,
                  rest / 60000 % 60, rest / 1000 % 60, rest % 1000);
    return buffer;
}

std::optional<Date> Date::fromDatabaseText(std::string_view text) {
    std::string copy(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, consumed = 0;
    // sscanf does not count %n in its result; `consumed` is where the optional seconds begin.
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d%n", &y, &mo, &d, &h, &mi, &consumed) < 5) return std::nullopt;
    double seconds = 0;
    std::string_view rest = std::string_view(copy).substr(static_cast<std::size_t>(consumed));
    if (!rest.empty()) {
        if (rest[0] != ':') return std::nullopt;
        std::string secondsText(rest.substr(1));
        char* end = nullptr;
        seconds = std::strtod(secondsText.c_str(), &end);
        if (end == secondsText.c_str() || *end != '\0') return std::nullopt;
    }
    // strtod also accepts "nan" and "inf", hence the finite check. Seconds may reach 60 for a leap
    // second: 23:59:60 becomes 00:00:00 of the next day.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || !std::isfinite(seconds) ||
        seconds < 0 || seconds >= 61)
        return std::nullopt;
    long long days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    double unix = static_cast<double>(days) * 86400.0 + h * 3600.0 + mi * 60.0 + seconds;
    // A leap second at the end of the last year would be year 10000, which no text holds.
    if (unix * 1000.0 > latestMillis + 0.5 || unix * 1000.0 < earliestMillis - 0.5) return std::nullopt;
    return Date::fromUnix(unix);
}

}  // namespace korvalin

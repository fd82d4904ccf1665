/*
 * Wraps the system clock in a callable that converts each reading to a Date.
 */
#include "base/Clock.h"

#include <chrono>

namespace korvalin {

Clock systemClock() {
    return [] {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        return Date::fromUnix(std::chrono::duration<double>(now).count());
    };
}

}  // namespace korvalin

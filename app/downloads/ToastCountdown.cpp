/*
 * Works out the time left on demand from a start moment that is set again when the pointer leaves,
 * so nothing has to tick.
 */
#include "downloads/ToastCountdown.h"

#include <algorithm>

namespace korvalin {

ToastCountdown::ToastCountdown(AnimationClock clock) : clock_(std::move(clock)), startedAt_(clock_()) {}

void ToastCountdown::setHovered(bool hovered) {
    // A repeated leave must not restart the wait.
    if (hovered == hovered_) return;
    hovered_ = hovered;
    if (!hovered) startedAt_ = clock_();
}

std::optional<double> ToastCountdown::remaining() const {
    if (hovered_) return std::nullopt;
    return std::max(0.0, wait - (clock_() - startedAt_));
}

bool ToastCountdown::isDue() const {
    auto left = remaining();
    return left && *left <= 0;
}

}  // namespace korvalin

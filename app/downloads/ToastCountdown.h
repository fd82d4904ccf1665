#pragma once

#include <optional>

#include "sidebar/FillingBar.h"

namespace korvalin {

// When a toast asks to go: a fixed wait after it is shown, held while the
// pointer is over it and counted afresh from the moment the pointer leaves.
class ToastCountdown {
public:
    static constexpr double wait = 4;

    // Starts counting at once.
    explicit ToastCountdown(AnimationClock clock);

    void setHovered(bool hovered);
    bool isHovered() const { return hovered_; }
    // Seconds left, never below zero; absent while the pointer is over the toast.
    std::optional<double> remaining() const;
    bool isDue() const;

private:
    AnimationClock clock_;
    double startedAt_;
    bool hovered_ = false;
};

}  // namespace korvalin

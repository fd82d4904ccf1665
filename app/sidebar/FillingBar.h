#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace korvalin {

// Seconds on a steady clock; animations read it, tests drive it by hand.
using AnimationClock = std::function<double()>;

// One value that either sits still or runs to a target along an ease-out curve.
class AnimatedValue {
public:
    explicit AnimatedValue(double value = 0) : from_(value), to_(value) {}

    // The value now drawn.
    double at(double now) const;
    // The value the animation ends on (the model value).
    double target() const { return to_; }
    bool isRunning(double now) const { return now < startedAt_ + duration_; }
    void jump(double value);
    void animate(double to, double duration, double now);

private:
    double from_;
    double to_;
    double startedAt_ = 0;
    double duration_ = 0;
};

// The state of the page-load line of one focused tab: hidden, loading
// (following the progress), finishing (running to the full width) and fading
// out. Made anew whenever another tab gets the focus.
class FillingBar {
public:
    static constexpr double growDuration = 0.2;
    static constexpr double fadeDuration = 0.3;

    // A tab already loading when it gets the focus shows its bar at once.
    FillingBar(std::optional<double> progress, AnimationClock clock);

    // A new progress value of the focused tab; none when it stopped loading.
    void progressDidChange(std::optional<double> progress);
    // Runs the completions that are due; call it on every frame.
    void tick();

    double shownProgress() const { return shownProgress_.at(clock_()); }
    double opacity() const { return opacity_.at(clock_()); }
    bool isLoading() const { return isLoading_; }
    // Whether frames still change what is drawn or a completion is pending.
    bool isAnimating() const;

private:
    void show(double progress);
    void finish();

    AnimationClock clock_;
    AnimatedValue shownProgress_;
    AnimatedValue opacity_;
    bool isLoading_;
    // When each running fill-to-the-end completes.
    std::vector<double> finishCompletions_;
};

}  // namespace korvalin

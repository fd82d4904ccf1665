/*
 * Drives a progress line from clock readings alone, without timers of its own. progressDidChange()
 * sets the targets of two animated values, width and opacity, and the getters work out the current
 * values from the clock. When loading ends, the width runs to 1 and a completion time is stored; a
 * later tick() finds it due and starts the fade. The owner therefore has to keep calling tick()
 * while isAnimating() is true.
 */
#include "sidebar/FillingBar.h"

#include <algorithm>

namespace korvalin {

namespace {

// The standard ease-out shape: fast start, gentle end.
double easeOut(double t) {
    // Halfway through, at t = 0.5, the result is 1 - 0.125 = 0.875.
    double rest = 1 - t;
    return 1 - rest * rest * rest;
}

}  // namespace

double AnimatedValue::at(double now) const {
    if (!isRunning(now)) return to_;
    double t = std::clamp((now - startedAt_) / duration_, 0.0, 1.0);
    return from_ + (to_ - from_) * easeOut(t);
}

void AnimatedValue::jump(double value) {
    from_ = to_ = value;
    duration_ = 0;
}

void AnimatedValue::animate(double to, double duration, double now) {
    // Starts from the value drawn now, so a change in mid-run does not jump. It must be read
    // before the other fields are overwritten.
    from_ = at(now);
    to_ = to;
    startedAt_ = now;
    duration_ = duration;
}

FillingBar::FillingBar(std::optional<double> progress, AnimationClock clock)
    : clock_(std::move(clock)),
      shownProgress_(progress && *progress < 1 ? *progress : 0),
      opacity_(progress ? 1 : 0),
      isLoading_(progress.has_value()) {}

void FillingBar::progressDidChange(std::optional<double> progress) {
    isLoading_ = progress.has_value();
    if (progress)
        show(*progress);
    else
        finish();
}

void FillingBar::show(double progress) {
    // Targets are compared, not drawn values: a bar still running to the end has target 1, so a
    // new load at 0.3 jumps back to 0.3.
    if (opacity_.target() < 1) {
        // Hidden or fading out: start over at once.
        shownProgress_.jump(progress < 1 ? progress : 0);
        opacity_.jump(1);
    } else if (shownProgress_.target() > progress) {
        // A new load in the same tab: jump back rather than shrink slowly.
        shownProgress_.jump(progress);
    } else {
        shownProgress_.animate(progress, growDuration, clock_());
    }
}

void FillingBar::finish() {
    double now = clock_();
    shownProgress_.animate(1, growDuration, now);
    // Finishing at 10.0 gives a completion at 10.2; a tick at that moment fades the bar out until
    // 10.5.
    finishCompletions_.push_back(now + growDuration);
}

void FillingBar::tick() {
    double now = clock_();
    auto due =
        std::partition(finishCompletions_.begin(), finishCompletions_.end(), [now](double at) { return at > now; });
    bool anyDue = due != finishCompletions_.end();
    finishCompletions_.erase(due, finishCompletions_.end());
    // A load that began meanwhile keeps the bar shown.
    if (anyDue && !isLoading_) opacity_.animate(0, fadeDuration, now);
}

// A pending completion counts even after the width has stopped, or frames would end before the
// fade could start.
bool FillingBar::isAnimating() const {
    double now = clock_();
    return !finishCompletions_.empty() || shownProgress_.isRunning(now) || opacity_.isRunning(now);
}

}  // namespace korvalin

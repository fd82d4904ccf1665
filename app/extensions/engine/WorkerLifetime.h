#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <optional>

namespace korvalin {

// Stops a service worker that has been idle for a while, as the worker
// lifecycle has it: its in-memory state goes, and its next event starts it
// again. `idleSince` tells since when it has had nothing to do (none while it
// is busy); `stop` ends it. Main thread only.
class WorkerLifetime {
public:
    using Clock = std::chrono::steady_clock;

    WorkerLifetime(std::chrono::milliseconds idleTime, std::function<std::optional<Clock::time_point>()> idleSince,
                   std::function<void()> stop);
    ~WorkerLifetime();
    WorkerLifetime(const WorkerLifetime&) = delete;
    WorkerLifetime& operator=(const WorkerLifetime&) = delete;

    // The worker runs: it is stopped once idle for the whole idle time.
    void watch();
    // It stopped or went otherwise: nothing is checked until the next `watch`.
    void cancel();

private:
    void checkIn(std::chrono::milliseconds delay);
    void check();

    std::chrono::milliseconds idleTime_;
    std::function<std::optional<Clock::time_point>()> idleSince_;
    std::function<void()> stop_;
    guint timer_ = 0;
};

}  // namespace korvalin

#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/Lifetime.h"

namespace korvalin {

// Stops a service worker that has been idle for a while, as the worker
// lifecycle has it: its in-memory state goes, and its next event starts it
// again. Idle means the bridge has seen nothing from or for it for the idle
// time and it runs no script: before a stop, a probe must come back, which a
// worker busy in a long task cannot answer. A worker that leaves an event
// (or the probe) unanswered for the answer time is stopped too, with the
// reason: stuck in one task when a probe finds script still running,
// otherwise the event it left unanswered. Main thread only.
class WorkerLifetime {
public:
    using Clock = std::chrono::steady_clock;

    struct Worker {
        // Since when the bridge has seen nothing from or for it; none while it is busy.
        std::function<std::optional<Clock::time_point>()> idleSince;
        // Since when it has owed an answer to an event; none when it owes none.
        std::function<std::optional<Clock::time_point>()> owesSince;
        // Runs a trivial script in it: `answered` once it ran (never while other script runs).
        std::function<void(std::function<void()> answered)> probe;
        // Ends it; `reason` says why when it was not idle, `inScript` that script still runs in it.
        std::function<void(const std::optional<std::string>& reason, bool inScript)> stop;
    };

    WorkerLifetime(std::chrono::milliseconds idleTime, std::chrono::milliseconds answerTime, Worker worker);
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
    void sendProbe();
    void probed(unsigned probe);

    std::chrono::milliseconds idleTime_;
    std::chrono::milliseconds answerTime_;
    Worker worker_;
    guint timer_ = 0;
    // The probe out, and when it went; its answer counts only while it is the latest.
    std::optional<Clock::time_point> probeSent_;
    unsigned probe_ = 0;
    // When a probe came back late: script ran until then.
    std::optional<Clock::time_point> ranUntil_;
    // A probe went out for an event overdue: its fate names the reason of the stop.
    bool probedOverdue_ = false;
    Lifetime lifetime_;
};

}  // namespace korvalin

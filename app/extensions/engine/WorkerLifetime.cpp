#include "extensions/engine/WorkerLifetime.h"

#include <algorithm>

namespace korvalin {

WorkerLifetime::WorkerLifetime(std::chrono::milliseconds idleTime,
                               std::function<std::optional<Clock::time_point>()> idleSince, std::function<void()> stop)
    : idleTime_(idleTime), idleSince_(std::move(idleSince)), stop_(std::move(stop)) {}

WorkerLifetime::~WorkerLifetime() { cancel(); }

void WorkerLifetime::watch() {
    if (!timer_) checkIn(idleTime_);
}

void WorkerLifetime::cancel() {
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
}

void WorkerLifetime::checkIn(std::chrono::milliseconds delay) {
    cancel();
    timer_ = g_timeout_add(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 1)),
                           +[](gpointer self) -> gboolean {
                               auto lifetime = static_cast<WorkerLifetime*>(self);
                               lifetime->timer_ = 0;
                               lifetime->check();
                               return G_SOURCE_REMOVE;
                           },
                           this);
}

void WorkerLifetime::check() {
    auto since = idleSince_();
    // Busy: look again a whole idle time later, as it cannot stop sooner.
    if (!since) return checkIn(idleTime_);
    auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *since);
    if (idle < idleTime_) return checkIn(idleTime_ - idle);
    stop_();
}

}  // namespace korvalin

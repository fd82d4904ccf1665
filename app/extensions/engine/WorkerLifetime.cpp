#include "extensions/engine/WorkerLifetime.h"

#include <algorithm>
#include <string>

namespace korvalin {

namespace {

using std::chrono::milliseconds;

// A probe back within this finds the worker with nothing running; later, it was busy until then.
constexpr milliseconds prompt{1000};

milliseconds since(WorkerLifetime::Clock::time_point from) {
    return std::chrono::duration_cast<milliseconds>(WorkerLifetime::Clock::now() - from);
}

// "5 minutes", "4 seconds": whole units only.
std::string duration(milliseconds time) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time).count();
    if (seconds >= 60 && seconds % 60 == 0)
        return std::to_string(seconds / 60) + (seconds == 60 ? " minute" : " minutes");
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

WorkerLifetime::WorkerLifetime(milliseconds idleTime, milliseconds answerTime, Worker worker)
    : idleTime_(idleTime), answerTime_(answerTime), worker_(std::move(worker)) {}

WorkerLifetime::~WorkerLifetime() {
    cancel();
}

void WorkerLifetime::watch() {
    if (!timer_) checkIn(idleTime_);
}

void WorkerLifetime::cancel() {
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
    probeSent_.reset();
    ranUntil_.reset();
    probedOverdue_ = false;
    ++probe_;  // an answer still on its way finds nothing to do
}

void WorkerLifetime::checkIn(milliseconds delay) {
    if (timer_) g_source_remove(timer_);
    timer_ = g_timeout_add(
        static_cast<guint>(std::max<milliseconds::rep>(delay.count(), 1)),
        +[](gpointer self) -> gboolean {
            auto lifetime = static_cast<WorkerLifetime*>(self);
            lifetime->timer_ = 0;
            lifetime->check();
            return G_SOURCE_REMOVE;
        },
        this);
}

void WorkerLifetime::check() {
    // The oldest event it has not answered; an unanswered probe is one too.
    auto owes = worker_.owesSince();
    if (probeSent_ && (!owes || *probeSent_ < *owes)) owes = probeSent_;
    if (owes && since(*owes) >= answerTime_) {
        // Overdue: a probe tells a worker stuck in one task from one that
        // merely never answered. One out for a moment without coming back
        // means script has run without a pause all that time.
        if (probeSent_ && since(*probeSent_) >= prompt) {
            auto ran = since(*probeSent_);
            cancel();
            worker_.stop("it was stuck in one task, which ran for over " + duration(ran) + " without a pause", true);
            return;
        }
        if (probeSent_) return checkIn(prompt - since(*probeSent_));
        if (!probedOverdue_) {
            probedOverdue_ = true;
            sendProbe();
            return checkIn(prompt);
        }
        cancel();
        worker_.stop("it left an event unanswered for " + duration(answerTime_), false);
        return;
    }
    probedOverdue_ = false;
    auto next = idleTime_;
    if (owes) next = std::min(next, answerTime_ - since(*owes));
    auto idle = worker_.idleSince();
    if (idle && ranUntil_) idle = std::max(*idle, *ranUntil_);
    if (!idle || probeSent_) return checkIn(next);
    if (since(*idle) < idleTime_) return checkIn(std::min(next, idleTime_ - since(*idle)));
    // Idle by the bridge's account: stopped only once a probe finds no script running.
    sendProbe();
    checkIn(std::min(next, answerTime_));
}

void WorkerLifetime::sendProbe() {
    probeSent_ = Clock::now();
    auto probe = ++probe_;
    worker_.probe([this, probe, alive = lifetime_.observer()] {
        if (alive.isAlive()) probed(probe);
    });
}

void WorkerLifetime::probed(unsigned probe) {
    if (probe != probe_ || !probeSent_) return;
    auto took = since(*probeSent_);
    probeSent_.reset();
    // The probe of an overdue event came back: script runs, the event is simply unanswered.
    if (probedOverdue_) return check();
    if (took > prompt) {
        // It was busy in script until now: idle only from here.
        ranUntil_ = Clock::now();
        return checkIn(idleTime_);
    }
    auto idle = worker_.idleSince();
    if (idle && ranUntil_) idle = std::max(*idle, *ranUntil_);
    if (idle && since(*idle) >= idleTime_) {
        cancel();
        worker_.stop(std::nullopt, false);
        return;
    }
    checkIn(idle ? idleTime_ - since(*idle) : idleTime_);
}

}  // namespace korvalin

#pragma once

#include <glibmm/main.h>

#include <functional>

namespace korvalin {

// Runs an update once in the next main-loop turn however often it is asked
// for, so that changes made together are shown together. Nothing runs once
// the owner has dropped it.
class IdleUpdate {
public:
    explicit IdleUpdate(std::function<void()> update) : update_(std::move(update)) {}
    ~IdleUpdate() { pending_.disconnect(); }
    IdleUpdate(const IdleUpdate&) = delete;
    IdleUpdate& operator=(const IdleUpdate&) = delete;

    void request() {
        if (pending_.connected()) return;
        pending_ = Glib::signal_idle().connect([this] {
            update_();
            return false;
        });
    }
    void cancel() { pending_.disconnect(); }

private:
    std::function<void()> update_;
    sigc::connection pending_;
};

}  // namespace korvalin

#pragma once

#include <functional>
#include <map>

namespace korvalin {

// The clock and the waits of the popup cycle, on the main loop by default;
// tests drive a manual one.
class ExtensionTimers {
public:
    using ID = unsigned;
    virtual ~ExtensionTimers() = default;
    // Monotonic seconds: only differences mean anything.
    virtual double now() const = 0;
    // Runs `call` once after `seconds`; ids are never 0.
    virtual ID after(double seconds, std::function<void()> call) = 0;
    // Drops a wait that has not run; an id that ran or is unknown is ignored.
    virtual void cancel(ID id) = 0;
};

// Waits as GLib timeouts, time from `g_get_monotonic_time`.
class MainLoopTimers : public ExtensionTimers {
public:
    ~MainLoopTimers() override;
    double now() const override;
    ID after(double seconds, std::function<void()> call) override;
    void cancel(ID id) override;

private:
    struct Wait;
    std::map<ID, unsigned> sources_;  // id → GLib source
    ID next_ = 1;
};

}  // namespace korvalin

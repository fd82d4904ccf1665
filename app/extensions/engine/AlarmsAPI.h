#pragma once

#include <glib.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Lifetime.h"
#include "extensions/engine/Bridge.h"

namespace korvalin {

class WebKitContext;
struct ProfileServices;

// `alarms` of one extension: named wall-clock alarms, stored beside its
// storage (one row each) so they outlast the browser; one missed while the
// browser was closed fires once at the next start. Periods and delays are at
// least the Profile's shortest alarm. One GLib timer, below input, drawing
// and calls, waits for the next alarm. Main thread only.
class AlarmsAPI {
public:
    AlarmsAPI(WebKitContext& context, ProfileServices& services);
    ~AlarmsAPI();
    AlarmsAPI(const AlarmsAPI&) = delete;
    AlarmsAPI& operator=(const AlarmsAPI&) = delete;

    static bool handles(const std::string& api) { return api.starts_with("alarms."); }
    void handle(const Bridge::Call& call, Bridge::Reply reply);

    // Reads the stored alarms, fires the missed ones and waits for the next.
    void start();
    void stop();

private:
    struct Alarm {
        double scheduledTime;  // milliseconds since 1970
        std::optional<double> periodInMinutes;
    };
    bool permitted() const;
    static double now();
    nlohmann::json alarmJSON(const std::string& name, const Alarm& alarm) const;
    void create(const nlohmann::json& args, Bridge::Reply& reply);
    // Fires every alarm that is due, then waits for the next one.
    void fireDue();
    void schedule();
    // Marks the alarms named for writing (or deleting, when gone); the writes
    // of a moment go together in one transaction.
    void store(const std::vector<std::string>& names);
    void saveLater(guint delay);
    // Writes at most `most` of the unsaved alarms; the rest wait for a later turn.
    void save(std::size_t most);
    void saveNow();
    // Raises a period or delay below the shortest alarm to it, with a warning.
    double atLeastShortest(double minutes, const std::string& name, const char* what);

    WebKitContext& context_;
    ProfileServices& services_;
    bool started_ = false;
    std::map<std::string, Alarm> alarms_;
    guint timer_ = 0;
    std::set<std::string> unsaved_;
    std::set<std::string> rescheduled_;  // periodic alarms whose next time is not written yet
    guint saveSource_ = 0;
    bool warnedShort_ = false;
    // Answers of the background that come after the extension went find it gone.
    Lifetime lifetime_;
};

}  // namespace korvalin

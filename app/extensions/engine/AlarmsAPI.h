#pragma once

#include <glib.h>

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/Lifetime.h"
#include "extensions/engine/Bridge.h"

namespace korvalin {

class WebKitContext;
struct ProfileServices;

// `alarms` of one extension: named wall-clock alarms, stored beside its
// storage so they outlast the browser; one missed while the browser was
// closed fires once at the next start. One GLib timer waits for the next
// alarm. Main thread only.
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
    void store();

    WebKitContext& context_;
    ProfileServices& services_;
    bool started_ = false;
    std::map<std::string, Alarm> alarms_;
    guint timer_ = 0;
    // Answers of the background that come after the extension went find it gone.
    Lifetime lifetime_;
};

}  // namespace korvalin

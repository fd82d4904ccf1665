#include "extensions/engine/AlarmsAPI.h"

#include <algorithm>
#include <cmath>

#include "extensions/engine/WebKitContext.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;
constexpr const char* area = "alarms";
constexpr double minute = 60000.0;

std::optional<double> number(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

}  // namespace

AlarmsAPI::AlarmsAPI(WebKitContext& context, ProfileServices& services) : context_(context), services_(services) {}

AlarmsAPI::~AlarmsAPI() { stop(); }

bool AlarmsAPI::permitted() const {
    return context_.permissionStatus(Extension::Permission::named("alarms")) == engine::PermissionState::grantedExplicitly;
}

double AlarmsAPI::now() { return static_cast<double>(g_get_real_time()) / 1000.0; }

Json AlarmsAPI::alarmJSON(const std::string& name, const Alarm& alarm) const {
    Json result = {{"name", name}, {"scheduledTime", alarm.scheduledTime}};
    if (alarm.periodInMinutes) result["periodInMinutes"] = *alarm.periodInMinutes;
    return result;
}

void AlarmsAPI::start() {
    if (started_ || !permitted()) return;
    started_ = true;
    alarms_.clear();
    try {
        auto stored = services_.storage.get(context_.uniqueID(), area, std::vector<std::string>{"alarms"});
        auto list = stored.count("alarms") ? Json::parse(stored["alarms"], nullptr, false) : Json();
        if (list.is_object())
            for (auto& [name, value] : list.items()) {
                auto time = number(value, "scheduledTime");
                if (!time) continue;
                alarms_[name] = Alarm{*time, number(value, "periodInMinutes")};
            }
    } catch (const std::exception& error) {
        g_warning("Extension storage failed: %s", error.what());
    }
    // Alarms missed while the browser was closed fire once, when the background listens.
    services_.bridge.whenBackgroundReady(context_.uniqueID(), [this, alive = lifetime_.observer()] {
        if (alive.isAlive() && started_) fireDue();
    });
}

void AlarmsAPI::stop() {
    started_ = false;
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
}

void AlarmsAPI::fireDue() {
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
    auto time = now();
    std::vector<Json> fired;
    for (auto it = alarms_.begin(); it != alarms_.end();) {
        auto& [name, alarm] = *it;
        if (alarm.scheduledTime > time) {
            ++it;
            continue;
        }
        fired.push_back(alarmJSON(name, alarm));
        if (alarm.periodInMinutes) {
            // Once per missed stretch: the next time is a period from now, at the latest.
            auto period = *alarm.periodInMinutes * minute;
            alarm.scheduledTime = std::max(alarm.scheduledTime + period, time + period);
            ++it;
        } else {
            it = alarms_.erase(it);
        }
    }
    if (!fired.empty()) store();
    for (const auto& alarm : fired)
        services_.bridge.emit(context_.uniqueID(), {"alarms.onAlarm"}, "alarms.onAlarm", Json::array({alarm}),
                              {Bridge::Kind::page, Bridge::Kind::background});
    schedule();
}

void AlarmsAPI::schedule() {
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
    if (!started_ || alarms_.empty()) return;
    double next = alarms_.begin()->second.scheduledTime;
    for (const auto& [name, alarm] : alarms_) next = std::min(next, alarm.scheduledTime);
    double wait = std::clamp(next - now(), 0.0, 24.0 * 3600 * 1000);  // wakes at least daily to check the clock
    timer_ = g_timeout_add(static_cast<guint>(std::ceil(wait)), +[](gpointer self) -> gboolean {
        auto alarms = static_cast<AlarmsAPI*>(self);
        alarms->timer_ = 0;
        // A background still starting hears the alarm once it listens.
        alarms->services_.bridge.whenBackgroundReady(alarms->context_.uniqueID(),
                                                     [alarms, alive = alarms->lifetime_.observer()] {
                                                         if (alive.isAlive() && alarms->started_) alarms->fireDue();
                                                     });
        return G_SOURCE_REMOVE;
    }, this);
}

void AlarmsAPI::store() {
    Json list = Json::object();
    for (const auto& [name, alarm] : alarms_) list[name] = alarmJSON(name, alarm);
    try {
        services_.storage.set(context_.uniqueID(), area, {{"alarms", list.dump()}});
    } catch (const std::exception& error) {
        g_warning("Extension storage failed: %s", error.what());
    }
}

void AlarmsAPI::create(const Json& args, Bridge::Reply& reply) {
    auto name = args.size() > 0 && args[0].is_string() ? args[0].get<std::string>() : std::string();
    Json info = args.size() > 1 && args[1].is_object() ? args[1] : Json::object();
    auto when = number(info, "when");
    auto delay = number(info, "delayInMinutes");
    auto period = number(info, "periodInMinutes");
    if (when && delay) {
        reply.reject("Cannot set both when and delayInMinutes.");
        return;
    }
    if (!when && !delay && !period) {
        reply.reject("One of when, delayInMinutes or periodInMinutes is required.");
        return;
    }
    if ((delay && *delay < 0) || (period && *period <= 0)) {
        reply.reject("Alarm times must be positive.");
        return;
    }
    double time = when ? *when : now() + (delay ? *delay : *period) * minute;
    alarms_[name] = Alarm{time, period};
    store();
    schedule();
    reply.resolve(nullptr);
}

void AlarmsAPI::handle(const Bridge::Call& call, Bridge::Reply reply) {
    if (!permitted() || !started_) {
        reply.reject(call.api + " is not available.");
        return;
    }
    auto name = call.args.size() > 0 && call.args[0].is_string() ? call.args[0].get<std::string>() : std::string();
    if (call.api == "alarms.create") {
        create(call.args, reply);
    } else if (call.api == "alarms.get") {
        auto found = alarms_.find(name);
        reply.resolve(found == alarms_.end() ? Json() : alarmJSON(found->first, found->second));
    } else if (call.api == "alarms.getAll") {
        Json list = Json::array();
        for (const auto& [key, alarm] : alarms_) list.push_back(alarmJSON(key, alarm));
        reply.resolve(list);
    } else if (call.api == "alarms.clear" || call.api == "alarms.clearAll") {
        bool cleared = call.api == "alarms.clear" ? alarms_.erase(name) > 0 : !alarms_.empty();
        if (call.api == "alarms.clearAll") alarms_.clear();
        store();
        schedule();
        reply.resolve(cleared);
    } else {
        reply.reject(call.api + " is not available.");
    }
}

}  // namespace korvalin

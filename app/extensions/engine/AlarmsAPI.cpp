#include "extensions/engine/AlarmsAPI.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "base/JsonFields.h"
#include "extensions/engine/WebKitContext.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;
constexpr const char* area = "alarms";
// One row per alarm; an older layout kept them all in one row under `legacyKey`.
constexpr std::string_view keyPrefix = "alarm:";
constexpr const char* legacyKey = "alarms";
constexpr double minute = 60000.0;
constexpr double latestTime = 8.64e15;  // milliseconds since 1970: the last time a Date holds
constexpr std::size_t firedPerTurn = 500;
constexpr guint savingDelay = 250;  // milliseconds
constexpr std::size_t savedPerTurn = 500;

std::string keyOf(const std::string& name) { return std::string(keyPrefix) + name; }

std::string shortNumber(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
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
    auto add = [this](const std::string& name, const Json& value) {
        if (auto time = numberField(value, "scheduledTime"))
            alarms_[name] = Alarm{*time, numberField(value, "periodInMinutes")};
    };
    try {
        auto stored = services_.storage.get(context_.uniqueID(), area);
        if (auto legacy = stored.find(legacyKey); legacy != stored.end()) {
            auto list = Json::parse(legacy->second, nullptr, false);
            if (list.is_object())
                for (auto& [name, value] : list.items()) add(name, value);
        }
        for (const auto& [key, text] : stored)
            if (key.starts_with(keyPrefix)) add(key.substr(keyPrefix.size()), Json::parse(text, nullptr, false));
        if (stored.count(legacyKey)) {
            std::vector<std::string> names;
            for (const auto& [name, alarm] : alarms_) names.push_back(name);
            store(names);
            saveNow();
            services_.storage.remove(context_.uniqueID(), area, std::vector<std::string>{legacyKey});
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
    unsaved_.insert(rescheduled_.begin(), rescheduled_.end());
    rescheduled_.clear();
    saveNow();
    started_ = false;
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
}

void AlarmsAPI::fireDue() {
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
    auto time = now();
    std::vector<Json> fired;
    std::vector<std::string> changed;
    // Many due at once (after a start, say) fire over several turns of the main loop.
    for (auto it = alarms_.begin(); it != alarms_.end() && fired.size() < firedPerTurn;) {
        auto& [name, alarm] = *it;
        if (alarm.scheduledTime > time) {
            ++it;
            continue;
        }
        fired.push_back(alarmJSON(name, alarm));
        if (alarm.periodInMinutes) {
            // Its next time is written when the extension stops: a write per fire
            // would cost a transaction every few seconds for ever. After a crash
            // it fires once more at the next start, as a missed alarm.
            rescheduled_.insert(name);
            // Once per missed stretch: the next time is a period from now, at the latest.
            auto period = *alarm.periodInMinutes * minute;
            alarm.scheduledTime = std::max(alarm.scheduledTime + period, time + period);
            ++it;
        } else {
            changed.push_back(name);
            it = alarms_.erase(it);
        }
    }
    if (!changed.empty()) store(changed);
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
    // Idle priority: an extension whose alarms are always due still leaves the
    // window and every extension's calls their turns.
    timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, static_cast<guint>(std::ceil(wait)), +[](gpointer self) -> gboolean {
        auto alarms = static_cast<AlarmsAPI*>(self);
        alarms->timer_ = 0;
        // A background still starting hears the alarm once it listens.
        alarms->services_.bridge.whenBackgroundReady(alarms->context_.uniqueID(),
                                                     [alarms, alive = alarms->lifetime_.observer()] {
                                                         if (alive.isAlive() && alarms->started_) alarms->fireDue();
                                                     });
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

void AlarmsAPI::store(const std::vector<std::string>& names) {
    unsaved_.insert(names.begin(), names.end());
    saveLater(savingDelay);
}

void AlarmsAPI::saveLater(guint delay) {
    if (saveSource_) return;
    // Thousands of creates in a burst cost a few transactions, not one each.
    saveSource_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT_IDLE, delay,
        +[](gpointer self) -> gboolean {
            auto alarms = static_cast<AlarmsAPI*>(self);
            alarms->saveSource_ = 0;
            alarms->save(savedPerTurn);
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void AlarmsAPI::saveNow() { save(unsaved_.size()); }

void AlarmsAPI::save(std::size_t most) {
    if (saveSource_) g_source_remove(saveSource_);
    saveSource_ = 0;
    ExtensionStorageDatabase::Items kept;
    std::vector<std::string> gone;
    auto it = unsaved_.begin();
    for (; it != unsaved_.end() && kept.size() + gone.size() < most; ++it) {
        auto found = alarms_.find(*it);
        if (found == alarms_.end()) {
            gone.push_back(keyOf(*it));
        } else {
            kept[keyOf(*it)] = alarmJSON(*it, found->second).dump();
        }
    }
    unsaved_.erase(unsaved_.begin(), it);
    try {
        if (!kept.empty()) services_.storage.set(context_.uniqueID(), area, kept);
        if (!gone.empty()) services_.storage.remove(context_.uniqueID(), area, gone);
    } catch (const std::exception& error) {
        g_warning("Extension storage failed: %s", error.what());
    }
    // The rest on later turns: one turn's writes stay short.
    if (!unsaved_.empty()) saveLater(0);
}

double AlarmsAPI::atLeastShortest(double minutes, const std::string& name, const char* what) {
    double shortest = static_cast<double>(services_.shortestAlarm.count()) / minute;
    if (minutes >= shortest) return minutes;
    // Once per load: an extension asking for thousands must not flood the log too.
    if (!warnedShort_)
        services_.log.log(LogLevel::warning, "WebExtensions",
                          "Extension " + context_.uniqueID() + " asked for alarm \"" + name + "\" with a " + what +
                              " of " + shortNumber(minutes) + " minutes; alarms wait at least " +
                              shortNumber(shortest) + " minutes, so it was raised to that.");
    warnedShort_ = true;
    return shortest;
}

void AlarmsAPI::create(const Json& args, Bridge::Reply& reply) {
    auto name = args.size() > 0 && args[0].is_string() ? args[0].get<std::string>() : std::string();
    Json info = args.size() > 1 && args[1].is_object() ? args[1] : Json::object();
    auto when = numberField(info, "when");
    auto delay = numberField(info, "delayInMinutes");
    auto period = numberField(info, "periodInMinutes");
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
    if (period) period = atLeastShortest(*period, name, "period");
    if (delay) delay = atLeastShortest(*delay, name, "delay");
    double time = when ? *when : now() + (delay ? *delay : *period) * minute;
    // A time past the last a date holds (an infinite one included) would be
    // stored as no time at all, and the alarm would vanish at the next start.
    if (!(time <= latestTime) || (period && !(*period * minute <= latestTime))) {
        reply.reject("The alarm's time lies past the latest date there is.");
        return;
    }
    alarms_[name] = Alarm{time, period};
    store({name});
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
        std::vector<std::string> names;
        if (call.api == "alarms.clear") {
            names.push_back(name);
        } else {
            for (const auto& [key, alarm] : alarms_) names.push_back(key);
        }
        bool cleared = call.api == "alarms.clear" ? alarms_.erase(name) > 0 : !alarms_.empty();
        if (call.api == "alarms.clearAll") alarms_.clear();
        store(names);
        schedule();
        reply.resolve(cleared);
    } else {
        reply.reject(call.api + " is not available.");
    }
}

}  // namespace korvalin

/*
 * Answers one extension's declarativeNetRequest calls and keeps its content filter in step with
 * its rules. A call enters through handle(), which checks the permission first; an accepted change
 * to the rules or to the choice of rulesets leads to apply(), which gathers the enabled rulesets
 * and both rule lists as sources for the Profile's filters. The outcome arrives later through a
 * callback and refreshes the rule counts and failures that queries, limits and problems() read.
 * Rule updates are checked on a worker one at a time, and their result is swapped in on the main
 * thread.
 */
#include "extensions/engine/NetRequestAPI.h"

#include <algorithm>
#include <sstream>

#include "extensions/NetRequestRules.h"
#include "extensions/RuleRefusals.h"
#include "extensions/engine/ExtensionScheme.h"
#include "extensions/engine/NetRequestFilters.h"
#include "extensions/engine/OffMainThread.h"
#include "extensions/engine/WebKitContext.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;

// Told both for a part that arrives out of order and for an update that names a ticket with no
// staged list.
constexpr const char* notKept = "The rules sent before were not kept.";
// finishUpdate() and storeEnabled() each write one key under this name, and start() reads both
// back from it.
constexpr const char* area = "declarativeNetRequest";

// The manifest's rulesets in order: ID, file, enabled at install.
struct Ruleset {
    std::string id;
    std::string path;
    bool enabled;
};

// Malformed entries are skipped and do not count towards the limit, so the cap applies to usable
// rulesets in manifest order. A missing section or list gives an empty result.
std::vector<Ruleset> rulesets(const Json& manifest) {
    std::vector<Ruleset> result;
    auto section = manifest.find("declarative_net_request");
    if (section == manifest.end() || !section->is_object()) return result;
    auto resources = section->find("rule_resources");
    if (resources == section->end() || !resources->is_array()) return result;
    for (const auto& entry : *resources) {
        // A missing key falls back to a null Json, which is no string, so absent and wrongly typed
        // values are turned away by the same test.
        if (!entry.is_object() || !entry.value("id", Json()).is_string() || !entry.value("path", Json()).is_string())
            continue;
        if (result.size() >= NetRequestRules::maxStaticRulesets) break;
        result.push_back({entry["id"].get<std::string>(), entry["path"].get<std::string>(), entry.value("enabled", false)});
    }
    return result;
}

// Entries that are not integers are passed over and duplicates collapse: [4, 4, "5"] gives {4}. A
// missing key and an empty list both give an empty set, so a caller that must tell them apart has
// to look at the options itself.
std::set<std::int64_t> idSet(const Json& options, const char* key) {
    std::set<std::int64_t> result;
    if (auto list = options.find(key); list != options.end() && list->is_array())
        for (const auto& id : *list)
            if (id.is_number_integer()) result.insert(id.get<std::int64_t>());
    return result;
}

std::set<std::string> nameSet(const Json& options, const char* key) {
    std::set<std::string> result;
    if (auto list = options.find(key); list != options.end() && list->is_array())
        for (const auto& id : *list)
            if (id.is_string()) result.insert(id.get<std::string>());
    return result;
}

}  // namespace

NetRequestAPI::NetRequestAPI(WebKitContext& context, ProfileServices& services)
    : context_(context), services_(services) {}

// Either permission is enough here; apply() later tells them apart, because the host access one
// applies nothing without access to every site.
bool NetRequestAPI::permitted() const {
    auto granted = [&](const char* name) {
        return context_.permissionStatus(Extension::Permission::named(name)) == engine::PermissionState::grantedExplicitly;
    };
    return granted("declarativeNetRequest") || granted("declarativeNetRequestWithHostAccess");
}

bool NetRequestAPI::reachesEverySite() const {
    auto granted = context_.grantedPatterns();
    return context_.deniedPatterns().empty() && std::any_of(granted.begin(), granted.end(), [](const MatchPattern& p) {
               return p.matchesAllURLs() || p.string() == "*://*/*";
           });
}

std::set<std::string> NetRequestAPI::defaultRulesets() const {
    std::set<std::string> result;
    for (const auto& ruleset : rulesets(context_.extension().manifest()->json))
        if (ruleset.enabled) result.insert(ruleset.id);
    return result;
}

// Runs once until stop(). The order matters: the manifest's defaults are set first, then stored
// values replace them where they can be used, then everything is applied. Session rules are not
// read from storage.
void NetRequestAPI::start() {
    if (started_ || !permitted()) return;
    started_ = true;
    // Set before storage is read, so a choice that is missing, unparsable or from another version
    // leaves these defaults standing.
    enabled_ = defaultRulesets();
    try {
        auto stored = services_.storage.get(context_.uniqueID(), area);
        if (auto dynamic = stored.find("dynamicRules"); dynamic != stored.end()) {
            // Parsing without exceptions yields a discarded value for broken text; that is no
            // array, so the list already held stays.
            auto rules = Json::parse(dynamic->second, nullptr, false);
            if (rules.is_array()) dynamicRules_ = std::make_shared<const Json>(std::move(rules));
        }
        // The choice of rulesets lasts until the extension changes version.
        if (auto choice = stored.find("enabledRulesets"); choice != stored.end()) {
            auto value = Json::parse(choice->second, nullptr, false);
            if (value.is_object() && value.value("version", "") == context_.extension().manifest()->version)
                enabled_ = nameSet(value, "ids");
        }
    } catch (const std::exception& error) {
        g_warning("Extension storage failed: %s", error.what());
    }
    // Reached after a failed read too, so the default rulesets still take effect.
    apply();
}

// A ruleset is named only if it is both enabled now and failed in the last outcome, so one
// disabled since then is left out. Dynamic and session rules share one sentence, even when both
// failed.
std::vector<std::string> NetRequestAPI::problems() const {
    std::vector<std::string> result;
    if (!started_) return result;
    for (const auto& ruleset : rulesets(context_.extension().manifest()->json))
        if (enabled_.count(ruleset.id) && notWorking_.count(ruleset.id))
            result.push_back("Its blocking rules “" + ruleset.id + "” could not be loaded and are not working.");
    if (notWorking_.count("dynamic") || notWorking_.count("session"))
        result.push_back("Some of the blocking rules it added could not be loaded and are not working.");
    return result;
}

// The rule lists and the choice of rulesets stay in memory; only the filter and the record of
// failures go. An update still on the worker can therefore finish, and finishUpdate() sees
// started_ and leaves the filter alone.
void NetRequestAPI::stop() {
    if (!started_) return;
    started_ = false;
    notWorking_.clear();
    if (services_.netRequestFilters) services_.netRequestFilters->remove(context_.uniqueID());
}

// Applies again even if the permission itself did not change, since a site granted or denied
// changes the result of reachesEverySite() and with it what apply() lets through.
void NetRequestAPI::permissionsChanged() {
    if (!permitted()) {
        stop();
    } else if (!started_) {
        start();
    } else {
        apply();
    }
}

// Rebuilds the whole set of sources each time instead of changing the one in force. Each path that
// ends here calls done, because the caller's promise waits on it.
void NetRequestAPI::apply(std::function<void()> done) {
    if (!services_.netRequestFilters) {
        if (done) done();
        return;
    }
    std::vector<NetRequestFilters::Source> sources;
    const auto& manifest = *context_.extension().manifest();
    for (const auto& ruleset : rulesets(manifest.json)) {
        // The sources follow manifest order, not the order in which rulesets were enabled.
        if (!enabled_.count(ruleset.id)) continue;
        auto path = ExtensionScheme::writtenPackagePath(ruleset.path);
        if (!path) continue;
        sources.push_back({ruleset.id, *path, nullptr, true});
    }
    // The list is shared, not copied. An update puts a new list in its place and never edits this
    // one, so the filters can go on reading it. The two source names must match those problems()
    // looks for.
    sources.push_back({"dynamic", std::nullopt, dynamicRules_, false});
    sources.push_back({"session", std::nullopt, sessionRules_, false});
    // Rerouting a request takes access to the sites; without it only block, allow and upgrade apply.
    std::optional<std::string> unsafeRefusal;
    if (!reachesEverySite()) unsafeRefusal = "redirects and header changes need access to every site";
    // With one of the two permissions granted, lacking this one means the extension holds only
    // declarativeNetRequestWithHostAccess.
    bool hostAccessOnly = context_.permissionStatus(Extension::Permission::named("declarativeNetRequest")) !=
                          engine::PermissionState::grantedExplicitly;
    if (hostAccessOnly && !reachesEverySite()) {
        // Every rule of this kind needs the sites it acts on.
        services_.netRequestFilters->remove(context_.uniqueID());
        tellOnce("Extension " + context_.uniqueID() + ": its network rules need access to every site.\n");
        if (done) done();
        return;
    }
    auto uniqueID = context_.uniqueID();
    // The callback may come after this object is gone, so it has to ask this observer before it
    // touches any member.
    Lifetime::Observer alive = lifetime_.observer();
    services_.netRequestFilters->set(
        uniqueID, std::move(sources), context_.extension().root(), context_.baseURL(), unsafeRefusal,
        [this, alive, uniqueID, done = std::move(done)](const NetRequestFilters::Outcome& outcome) {
            // A set a newer one replaced before it took effect tells nothing of what is in force.
            if (outcome.superseded) {
                // The promise behind the replaced call must still settle, so done runs although
                // the outcome is ignored.
                if (done) done();
                return;
            }
            // Rules left out are told, never dropped in silence; once for each change of what is left out.
            std::string report;
            for (const auto& skipped : outcome.skippedRulesets)
                report += "Extension " + uniqueID + ": ruleset " + skipped + " is not applied.\n";
            if (!outcome.refused.empty())
                report += "Extension " + uniqueID + ": " + std::to_string(outcome.refused.size()) +
                          " network rules are not applied, " + std::to_string(outcome.applied) + " are.\n" +
                          RuleRefusals::summary(outcome.refused);
            // Only the members depend on this object being alive. done runs either way, so a
            // function passed to apply() must not use this object; those passed here capture just
            // the reply.
            bool isAlive = alive.isAlive();
            if (isAlive) {
                tellOnce(report);
                // Counts are merged, so a ruleset disabled later keeps its last count for the
                // limit check when it is enabled again. The failures below are replaced whole, as
                // they describe only the latest set.
                for (const auto& [id, count] : outcome.ruleCounts) staticCounts_[id] = count;
                notWorking_ = outcome.failedSources;
            }
            if (done) done();
        });
}

// The whole text is the key: the same refusals with one count changed make a new report. When the
// 65th different report comes in, the memory shrinks to that one, and older reports can be logged
// again.
void NetRequestAPI::tellOnce(const std::string& report) {
    if (report.empty() || !toldReports_.insert(report).second) return;
    // Bounded for an extension that changes its rules all the time.
    if (toldReports_.size() > 64) toldReports_ = {report};
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) services_.log.log(LogLevel::warning, "WebExtensions", line);
}

// Expects a name that handles() accepted, since the prefix is cut off by length:
// declarativeNetRequest.getDynamicRules leaves getDynamicRules.
void NetRequestAPI::handle(const Bridge::Call& call, Bridge::Reply reply) {
    auto method = call.api.substr(std::string_view("declarativeNetRequest.").size());
    if (!permitted()) {
        reply.reject(call.api + " is not available.");
        return;
    }
    static const Json none = Json::object();
    // Refers into the call without copying it, or to the static empty object when there is no
    // usable argument. It must not be kept past this method, so work that goes on later takes its
    // own copy.
    const Json& options = call.args.empty() || !call.args[0].is_object() ? none : call.args[0];
    // Without ruleIds the full list is returned; an empty ruleIds returns nothing. The order is
    // that of the list: from rules 1, 2, 3 the IDs [3, 1, 9] select 1 and 3.
    auto selected = [&](const Json& rules) {
        auto ids = idSet(options, "ruleIds");
        if (!options.contains("ruleIds")) return rules;
        Json result = Json::array();
        for (const auto& rule : rules)
            if (ids.count(rule.value("id", std::int64_t(0)))) result.push_back(rule);
        return result;
    };
    if (method == "updateDynamicRules" || method == "updateSessionRules") {
        updateRules(method == "updateSessionRules", options, reply);
    } else if (method == "stageRules") {
        stageRules(options, reply);
    } else if (method == "getDynamicRules") {
        reply.resolve(selected(*dynamicRules_));
    } else if (method == "getSessionRules") {
        reply.resolve(selected(*sessionRules_));
    } else if (method == "updateEnabledRulesets") {
        updateEnabledRulesets(options, reply);
    } else if (method == "getEnabledRulesets") {
        Json result = Json::array();
        // A ruleset that could not be read or compiled is not in force.
        for (const auto& ruleset : rulesets(context_.extension().manifest()->json))
            if (enabled_.count(ruleset.id) && !notWorking_.count(ruleset.id)) result.push_back(ruleset.id);
        reply.resolve(result);
    } else if (method == "getAvailableStaticRuleCount") {
        std::size_t used = 0;
        for (const auto& id : enabled_)
            if (auto count = staticCounts_.find(id); count != staticCounts_.end()) used += count->second;
        // Clamped first because the numbers are unsigned. If 100 were guaranteed and 130 used, the
        // minimum is 100 and the answer 0, where 100 - 130 would wrap to a huge number.
        reply.resolve(NetRequestRules::guaranteedStaticRules - std::min(used, NetRequestRules::guaranteedStaticRules));
    } else if (method == "isRegexSupported") {
        auto regex = options.value("regex", std::string());
        auto why = NetRequestRules::unsupportedRegex(regex);
        Json result = {{"isSupported", !why}};
        if (why) result["reason"] = "syntaxError";
        reply.resolve(result);
    } else if (method == "setExtensionActionOptions") {
        // Matches are not counted, so there is no count to show on the action.
        reply.resolve(nullptr);
    } else {
        reply.reject(call.api + " is not available.");
    }
}


// One update of dynamic or session rules, checked and merged on a worker thread.
struct NetRequestAPI::RulesUpdate {
    // Filled on the main thread before run(), then left to the worker until the results are read
    // back on the main thread.
    bool session = false;
    Rules current;  // the list it replaces
    Rules other;    // the other list, for the shared limit on regular expressions
    Json add;
    std::set<std::int64_t> remove;
    // Results.
    std::optional<std::string> error;
    Rules next;
    std::string stored;  // the next list as stored, for dynamic rules

    // Removes first, then adds, so an ID in both lists replaces its rule: with rules 1, 2, 3,
    // removing 2 and adding 2 and 4 gives 1, 3, 2, 4. Adding an ID that is still present, or the
    // same ID twice, is an error. On any error next stays null and the current list is untouched.
    void run() {
        auto limit = session ? NetRequestRules::maxSessionRules : NetRequestRules::maxDynamicRules;
        auto unsafeLimit = session ? NetRequestRules::maxUnsafeSessionRules : NetRequestRules::maxUnsafeDynamicRules;
        const char* kind = session ? "Session" : "Dynamic";
        auto list = std::make_shared<Json>(Json::array());
        std::set<std::int64_t> ids;
        for (const auto& rule : *current) {
            auto id = rule.value("id", std::int64_t(0));
            if (!remove.count(id)) {
                list->push_back(rule);
                ids.insert(id);
            }
        }
        for (auto& rule : add) {
            if (auto why = NetRequestRules::invalid(rule)) {
                error = *why;
                return;
            }
            auto id = rule["id"].get<std::int64_t>();
            if (!ids.insert(id).second) {
                error = "Rule with id " + std::to_string(id) + " does not have a unique ID.";
                return;
            }
            // Moves the rule out, which leaves add with hollow entries; it is emptied after the
            // loop and must not be read again.
            list->push_back(std::move(rule));
        }
        add = Json();
        std::size_t unsafe = 0, regex = 0;
        for (const auto& rule : *list) {
            unsafe += NetRequestRules::isUnsafe(rule);
            regex += NetRequestRules::usesRegex(rule);
        }
        // Regular expressions count across dynamic and session rules together.
        for (const auto& rule : *other) regex += NetRequestRules::usesRegex(rule);
        // Checked on the merged list, so removed rules make room for added ones: at a limit of 5,
        // a full list can drop 2 and add 2 in one update.
        if (list->size() > limit) {
            error = std::string(kind) + " rule count exceeded.";
        } else if (unsafe > unsafeLimit) {
            error = std::string(kind) + " unsafe rule count exceeded.";
        } else if (regex > NetRequestRules::maxRegexRules) {
            error = "Regular expression rule count exceeded.";
        } else {
            // Written out here to keep the work on the worker, and before the move below, which
            // empties the list pointer.
            if (!session) stored = list->dump();
            next = std::move(list);
        }
    }
};

// Parts are numbered from 0 and must match the count received so far. After parts 0 and 1, a part
// 3 meets an expected 2: the list is dropped, and part 4 then meets an expected 0 and is refused
// as well.
void NetRequestAPI::stageRules(const Json& options, Bridge::Reply& reply) {
    auto ticket = options.value("ticket", std::string());
    auto rules = options.find("rules");
    auto part = options.find("part");
    if (ticket.empty() || rules == options.end() || !rules->is_array() || part == options.end() ||
        !part->is_number_integer()) {
        reply.reject("No rules to stage.");
        return;
    }
    auto found = staged_.find(ticket);
    // Parts are sent without waiting for each other: one after a part that was refused is refused too.
    if (part->get<std::int64_t>() != (found == staged_.end() ? 0 : found->second.parts)) {
        if (found != staged_.end()) staged_.erase(found);
        reply.reject(notKept);
        return;
    }
    // Only a new ticket is held to this limit; lists already begun may go on receiving parts.
    if (found == staged_.end() && staged_.size() >= 4) {
        reply.reject("Too many rule lists are being sent at once.");
        return;
    }
    auto& staged = staged_[ticket];
    // No more than one update may add: a list beyond it is let go at once.
    if (staged.rules.size() + rules->size() > NetRequestRules::maxDynamicRules) {
        // With the ticket gone, later parts of the same list are refused by the number check
        // above.
        staged_.erase(ticket);
        reply.reject("Dynamic rule count exceeded.");
        return;
    }
    for (const auto& rule : *rules) staged.rules.push_back(rule);
    ++staged.parts;
    reply.resolve(nullptr);
}

// Takes the rules from a staged list or from the options, refuses an oversized result early, then
// hands the rest to a RulesUpdate that runs now or waits its turn.
void NetRequestAPI::updateRules(bool session, const Json& options, Bridge::Reply& reply) {
    auto& current = session ? sessionRules_ : dynamicRules_;
    auto remove = idSet(options, "removeRuleIds");
    // A long list arrives in parts (each a short task for the window) and is taken as it is.
    Json staged;
    bool isStaged = false;
    if (auto ticket = options.find("stagedRules"); ticket != options.end() && ticket->is_string()) {
        auto found = staged_.find(ticket->get<std::string>());
        if (found == staged_.end()) {
            reply.reject(notKept);
            return;
        }
        staged = std::move(found->second.rules);
        // A ticket serves once: its list is gone even if the update is refused further down.
        staged_.erase(found);
        isStaged = true;
    }
    auto add = isStaged ? Json::const_iterator() : options.find("addRules");
    // The staged case has to be tested first, because add is then an iterator of no container and
    // must not be compared.
    bool adds = isStaged || (add != options.end() && add->is_array());
    // Points at the list so that its size can be counted before any copy is made.
    const Json* added = isStaged ? &staged : adds ? &*add : nullptr;
    auto limit = session ? NetRequestRules::maxSessionRules : NetRequestRules::maxDynamicRules;
    // The limit is counted before anything is checked or copied, so a list far
    // over it is answered at once.
    std::size_t count = adds ? added->size() : 0;
    // Adds the rules that stay: with 10 current rules, 4 of them removed and 5 added, the count is
    // 5 + 6 = 11. Updates still waiting are not seen here, so run() counts again on the lists it
    // is given.
    for (const auto& rule : *current) count += !remove.count(rule.value("id", std::int64_t(0)));
    if (count > limit) {
        reply.reject(std::string(session ? "Session" : "Dynamic") + " rule count exceeded.");
        return;
    }
    auto update = std::make_shared<RulesUpdate>();
    update->session = session;
    // A staged list is moved and one from the options is copied, since the options belong to the
    // call and the worker outlasts it.
    update->add = isStaged ? std::move(staged) : adds ? *added : Json::array();
    update->remove = std::move(remove);
    // Checking tens of thousands of rules would cost the window frames; this is the
    // one place besides their translation that a worker thread is used, and the
    // outcome comes back to the main thread. Updates run one after another, each
    // on the lists as the one before left them.
    Lifetime::Observer alive = lifetime_.observer();
    auto start = [this, alive, update, reply]() mutable {
        // Read when the update starts, not when it was called, so a queued update builds on the
        // result of those before it.
        update->current = update->session ? sessionRules_ : dynamicRules_;
        update->other = update->session ? dynamicRules_ : sessionRules_;
        offMainThread([update] { update->run(); }, [this, alive, update, reply]() mutable {
            if (!alive.isAlive()) return;
            // Swaps in the new list before the next update reads it. That update does not wait for
            // the filter to be applied.
            finishUpdate(*update, reply);
            if (queuedUpdates_.empty()) {
                updating_ = false;
                return;
            }
            // Moved out before the pop, which would otherwise destroy the function about to run.
            // updating_ stays true, so a call made meanwhile joins the end of the queue.
            auto next = std::move(queuedUpdates_.front());
            queuedUpdates_.pop_front();
            next();
        });
    };
    if (updating_) {
        queuedUpdates_.push_back(std::move(start));
        return;
    }
    updating_ = true;
    start();
}

void NetRequestAPI::finishUpdate(RulesUpdate& update, Bridge::Reply& reply) {
    // Must return before the swap below: after an error next is null, and the members always have
    // to point at a list.
    if (update.error) {
        reply.reject(*update.error);
        return;
    }
    (update.session ? sessionRules_ : dynamicRules_) = std::move(update.next);
    if (!update.session) {
        try {
            // Session rules are never stored; they last as long as this object.
            services_.storage.set(context_.uniqueID(), area, {{"dynamicRules", std::move(update.stored)}});
        } catch (const std::exception& error) {
            reply.reject(error.what());
            return;
        }
    }
    // Stopped meanwhile: the rules are kept for the next start.
    if (!started_) {
        reply.resolve(nullptr);
        return;
    }
    // The promise settles once the rules act on new loads.
    apply([reply] { reply.resolve(nullptr); });
}

// Works on a copy, so a refusal leaves the choice in force unchanged. Unknown IDs are refused when
// enabling but ignored when disabling.
void NetRequestAPI::updateEnabledRulesets(const Json& options, Bridge::Reply& reply) {
    auto known = rulesets(context_.extension().manifest()->json);
    auto disable = nameSet(options, "disableRulesetIds");
    auto enable = nameSet(options, "enableRulesetIds");
    for (const auto& id : enable) {
        if (std::none_of(known.begin(), known.end(), [&](const Ruleset& r) { return r.id == id; })) {
            reply.reject("Invalid ruleset id: " + id + ".");
            return;
        }
    }
    auto next = enabled_;
    // Disabling comes first, so an ID in both lists ends up enabled.
    for (const auto& id : disable) next.erase(id);
    for (const auto& id : enable) next.insert(id);
    if (next.size() > NetRequestRules::maxEnabledStaticRulesets) {
        reply.reject("The number of enabled static rulesets exceeds the limit.");
        return;
    }
    // Counts come from earlier outcomes; a ruleset without one adds nothing to the sum.
    std::size_t rules = 0;
    for (const auto& id : next)
        if (auto count = staticCounts_.find(id); count != staticCounts_.end()) rules += count->second;
    if (rules > NetRequestRules::guaranteedStaticRules) {
        reply.reject("The number of enabled static rules exceeds the limit.");
        return;
    }
    enabled_ = std::move(next);
    storeEnabled();
    apply([reply] { reply.resolve(nullptr); });
}

// Saves the version with the IDs because start() uses the choice only if both versions agree. A
// failed write is only logged: the choice still holds until the next start.
void NetRequestAPI::storeEnabled() {
    Json value = {{"version", context_.extension().manifest()->version}, {"ids", enabled_}};
    try {
        services_.storage.set(context_.uniqueID(), area, {{"enabledRulesets", value.dump()}});
    } catch (const std::exception& error) {
        g_warning("Extension storage failed: %s", error.what());
    }
}

}  // namespace korvalin

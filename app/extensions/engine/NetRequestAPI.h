#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Lifetime.h"
#include "extensions/engine/Bridge.h"

namespace korvalin {

class WebKitContext;
struct ProfileServices;

// `declarativeNetRequest` of one extension: its static rulesets (the enabled
// ones kept across restarts until the version changes), its dynamic rules
// (stored beside its storage) and its session rules, applied together as the
// extension's content filter on the Profile's tabs.
class NetRequestAPI {
public:
    using Rules = std::shared_ptr<const nlohmann::json>;  // a list of rules, shared as it is

    NetRequestAPI(WebKitContext& context, ProfileServices& services);

    static bool handles(const std::string& api) { return api.starts_with("declarativeNetRequest."); }
    void handle(const Bridge::Call& call, Bridge::Reply reply);

    // Applies the stored rules; does nothing without the permission.
    void start();
    // Takes the rules off the pages.
    void stop();
    // The grants changed: redirects follow host access.
    void permissionsChanged();
    // What of the rules is not in force, as sentences for the user.
    std::vector<std::string> problems() const;

private:
    bool permitted() const;
    bool reachesEverySite() const;
    void apply(std::function<void()> done = {});
    // Logs a report of rules left out, unless it was logged before.
    void tellOnce(const std::string& report);
    struct RulesUpdate;
    void stageRules(const nlohmann::json& options, Bridge::Reply& reply);
    void updateRules(bool session, const nlohmann::json& options, Bridge::Reply& reply);
    void finishUpdate(RulesUpdate& update, Bridge::Reply& reply);
    void updateEnabledRulesets(const nlohmann::json& options, Bridge::Reply& reply);
    std::set<std::string> defaultRulesets() const;
    void storeEnabled();

    WebKitContext& context_;
    ProfileServices& services_;
    bool started_ = false;
    Rules dynamicRules_ = std::make_shared<const nlohmann::json>(nlohmann::json::array());
    Rules sessionRules_ = std::make_shared<const nlohmann::json>(nlohmann::json::array());
    bool updating_ = false;                                // an update of rules is being checked
    std::deque<std::function<void()>> queuedUpdates_;     // the updates called meanwhile, in order
    // Parts of long lists still to come, by ticket; the parts come numbered, so one refused
    // or lost leaves the list unkept instead of kept without it.
    struct StagedList {
        nlohmann::json rules = nlohmann::json::array();
        std::int64_t parts = 0;
    };
    std::map<std::string, StagedList> staged_;
    std::set<std::string> enabled_;
    std::map<std::string, std::size_t> staticCounts_;  // rules per ruleset, as last read
    std::set<std::string> notWorking_;                  // sources not read or not compiled, as last applied
    // What was logged of rules left out: each report once while it is loaded, since a
    // worker setting its rules anew at each start passes through the same states again.
    std::set<std::string> toldReports_;
    Lifetime lifetime_;  // for compilations that end after it
};

}  // namespace korvalin

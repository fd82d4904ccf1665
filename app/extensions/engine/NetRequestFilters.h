#pragma once

#include <webkit/webkit.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Lifetime.h"
#include "common/GObjectRef.h"
#include "extensions/NetRequestRules.h"

namespace korvalin {

// The network rules of a Profile's extensions as engine content filters: as
// many filters per extension as the engine's bound on a filter needs,
// compiled by the engine's filter store on its own thread (translation runs
// on a worker thread too), each kept in the store under a name made of the
// extension and a digest of its entries, so an unchanged filter loads without
// compiling; an index of the filters the same rules made last time lets them
// load at start without reading or translating the rules. Every attached tab
// content manager gets each filter. Main thread only.
class NetRequestFilters {
public:
    // One list of rules: a static ruleset file in the package, or rules given.
    struct Source {
        std::string name;  // a ruleset ID, "dynamic" or "session"
        std::optional<std::filesystem::path> file;
        std::shared_ptr<const nlohmann::json> rules;  // shared with the caller, read on the worker
        bool isStatic = false;
    };
    // What the last compilation of an extension's rules did.
    struct Outcome {
        std::size_t applied = 0;                                                // rules translated
        std::vector<std::pair<std::string, NetRequestRules::Refusal>> refused;  // source name, rule
        std::vector<std::string> skippedRulesets;       // over the static rule limit or unreadable
        std::map<std::string, std::size_t> ruleCounts;  // per static ruleset read
        std::optional<std::string> error;               // why the engine refused a filter
        std::set<std::string> failedSources;            // sources with rules in a filter the engine refused
        std::size_t filters = 0;                        // engine filters made
        bool superseded = false;                        // a newer set came first: nothing of this took effect
    };

    explicit NetRequestFilters(std::filesystem::path storeFolder);
    ~NetRequestFilters();
    NetRequestFilters(const NetRequestFilters&) = delete;
    NetRequestFilters& operator=(const NetRequestFilters&) = delete;

    // Replaces an extension's filter by the rules of `sources`; `done` runs on
    // the main thread once the filter is in place or a newer set replaces it.
    // With `unsafeRefusal`, redirect and header rules are refused for that reason.
    void set(const std::string& uniqueID, std::vector<Source> sources, std::filesystem::path packageRoot,
             std::string baseURL, std::optional<std::string> unsafeRefusal = std::nullopt,
             std::function<void(const Outcome&)> done = {});
    // Takes an extension's filter off every page.
    void remove(const std::string& uniqueID);
    // Adds the filters to a tab's manager now and after every change.
    void attach(WebKitUserContentManager* manager);
    // Runs `then` once no filters are being looked up in the store as the rules
    // made them last time (at once when none are): a page loaded then is filtered
    // from its first request. Translations are not waited for. When an extension's
    // rules changed since, the filters its earlier rules made are looked up and
    // stand in until the new ones are in place.
    void whenRestored(std::function<void()> then);
    // For tests: each look-up of filters in the store starts this much later, as
    // one in a large store takes that long.
    void delayLookUps(std::chrono::milliseconds delay) { lookUpDelay_ = delay; }

    // The filters in place, for tests: extension → store identifiers.
    std::map<std::string, std::vector<std::string>> identifiers() const;
    // The extensions whose filters in place were loaded as the index named them, for tests.
    const std::set<std::string>& restored() const { return restored_; }
    // How many sets of rules have been translated, for tests.
    std::size_t translations() const { return translations_; }

private:
    struct Job;
    struct Filter {
        std::string identifier;
        WebKitUserContentFilter* filter = nullptr;
    };
    void install(const std::string& uniqueID, std::vector<Filter> filters);
    void takeOff(const std::string& uniqueID, const std::set<std::string>& keptInStore);
    // One translation per extension at a time: a set that comes meanwhile waits,
    // and only the newest waiting one is translated next.
    void translateInTurn(std::shared_ptr<Job> job);
    // Looks up the filters the extension's earlier rules made, to stand in for the job's.
    void lookUpEarlier(Job& job);
    // Whether the job's filters still go in place once ready.
    bool wanted(const Job& job);
    void compile(std::shared_ptr<Job> job);
    void finish(const std::shared_ptr<Job>& job);
    void release(Job& job);
    static void managerGone(gpointer self, GObject* gone);

    GObjectRef<WebKitUserContentFilterStore> store_;
    std::filesystem::path indexFolder_;  // for each extension, the filters its current rules made
    std::map<std::string, std::vector<Filter>> filters_;
    std::map<std::string, unsigned> generations_;  // a newer set wins over a slower older one
    // Extensions whose rules are being translated → the newest set waiting for its turn, if any.
    std::map<std::string, std::shared_ptr<Job>> translating_;
    std::size_t translations_ = 0;
    std::vector<WebKitUserContentManager*> managers_;
    std::set<std::string> restored_;
    // Extensions with no filters in place yet: filters looked up in the store stand in for them.
    std::set<std::string> standingIn_;
    std::chrono::milliseconds lookUpDelay_{0};
    std::size_t holding_ = 0;  // jobs that may still restore their filters
    std::vector<std::function<void()>> waiting_;
    Lifetime lifetime_;
};

}  // namespace korvalin

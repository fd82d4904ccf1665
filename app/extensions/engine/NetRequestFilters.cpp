#include "extensions/engine/NetRequestFilters.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

#include "common/GObjectRef.h"
#include "extensions/engine/ExtensionScheme.h"
#include "extensions/engine/OffMainThread.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;

// The engine compiles several lists side by side, and one long list takes
// longer than its parts together; but every list is checked on its own for
// every request, so lists of this many of their own entries keep both short.
constexpr std::size_t partSize = 30000;
constexpr std::size_t compilesAtOnce = 2;

// Written into each list's index: a change of the translation makes every index stale.
constexpr const char* translationVersion = "3";

// Store identifiers become file names: letters, digits and dashes only.
std::string identifierPrefix(const std::string& uniqueID) {
    std::string result;
    for (char c : uniqueID) result += g_ascii_isalnum(c) || c == '-' ? c : '_';
    return result + "-";
}

std::string digest(const std::string& text, std::size_t length = 16) {
    char* sum =
        g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size());
    std::string result(sum, length);
    g_free(sum);
    return result;
}

Json outcomeJSON(const NetRequestFilters::Outcome& outcome) {
    Json refused = Json::array();
    for (const auto& [source, refusal] : outcome.refused)
        refused.push_back({source, refusal.id, refusal.reason, refusal.list});
    Json result = {{"applied", outcome.applied},         {"refused", refused},
                   {"skipped", outcome.skippedRulesets}, {"counts", outcome.ruleCounts},
                   {"failed", outcome.failedSources},    {"filters", outcome.filters}};
    if (outcome.error) result["error"] = *outcome.error;
    return result;
}

// Translating and compiling tens of thousands of rules frees hundreds of megabytes that the
// allocator would otherwise keep for the process's whole life.
void returnFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

NetRequestFilters::Outcome outcomeFrom(const Json& json) {
    NetRequestFilters::Outcome outcome;
    outcome.applied = json.at("applied").get<std::size_t>();
    for (const auto& item : json.at("refused"))
        outcome.refused.push_back(
            {item.at(0).get<std::string>(),
             {item.at(1).get<std::int64_t>(), item.at(2).get<std::string>(), item.at(3).get<std::size_t>()}});
    outcome.skippedRulesets = json.at("skipped").get<std::vector<std::string>>();
    outcome.ruleCounts = json.at("counts").get<std::map<std::string, std::size_t>>();
    outcome.failedSources = json.at("failed").get<std::set<std::string>>();
    outcome.filters = json.at("filters").get<std::size_t>();
    if (json.contains("error")) outcome.error = json["error"].get<std::string>();
    return outcome;
}

}  // namespace

struct NetRequestFilters::Job {
    std::string uniqueID;
    unsigned generation = 0;
    std::vector<Source> sources;
    std::filesystem::path root;
    std::string baseURL;
    std::function<void(const Outcome&)> done;
    std::optional<std::string> unsafeRefusal;  // why redirects and header changes stay out
    Lifetime::Guarded<NetRequestFilters> owner;
    // What the filters of the last compilation of the same rules were, so they load from
    // the store as they are: no reading of rules, no translation.
    std::filesystem::path indexFile;
    std::string inputs;                             // a digest of everything the filters are made from
    std::vector<std::optional<std::string>> texts;  // of the rulesets read from files, until translated
    bool restored = false;
    bool skipIndex = false;
    bool holding = false;  // pages wait for its filters
    // The filters the index names for the rules as they were (the browser ran with them last):
    // looked up, they stand in for these rules' own until those are translated.
    std::vector<std::string> earlier;
    bool standIn = false;  // its filters are such earlier ones
    // Filled on the worker thread.
    Outcome outcome;
    std::vector<std::string> jsons;  // one per engine filter
    std::vector<std::string> identifiers;
    std::vector<std::set<std::string>> filterSources;
    // The rules once read: freeing tens of thousands of values takes a while,
    // so it waits until the filters are being compiled.
    struct Leftovers {
        std::vector<std::shared_ptr<const Json>> rules;
    } leftovers;
    // Filled on the main thread as the store answers.
    std::vector<WebKitUserContentFilter*> compiled;
    std::vector<std::string> errors;
    std::size_t pending = 0;
    std::size_t started = 0;

    // The filters of the same rules compiled before, from the index.
    bool restore() {
        std::string text;
        try {
            std::ifstream file(indexFile, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(file), {});
            auto index = Json::parse(text, nullptr, false);
            if (!index.is_object()) return false;
            if (index.value("inputs", "") != inputs) {
                earlier = index.at("identifiers").get<std::vector<std::string>>();
                return false;
            }
            auto saved = outcomeFrom(index.at("outcome"));
            identifiers = index.at("identifiers").get<std::vector<std::string>>();
            filterSources = index.at("sources").get<std::vector<std::set<std::string>>>();
            if (filterSources.size() != identifiers.size()) return false;
            outcome = std::move(saved);
        } catch (const std::exception&) {
            identifiers.clear();
            filterSources.clear();
            earlier.clear();
            return false;
        }
        jsons.assign(identifiers.size(), std::string());
        restored = true;
        return true;
    }

    Json index() const {
        return {{"inputs", inputs},
                {"identifiers", identifiers},
                {"sources", filterSources},
                {"outcome", outcomeJSON(outcome)}};
    }

    // Reads the rulesets, and finds the filters the same rules made last time.
    void look() {
        outcome = Outcome{};
        jsons.clear();
        identifiers.clear();
        filterSources.clear();
        earlier.clear();
        restored = false;
        // The rulesets' text and the rules given make the filters, with how they are translated.
        texts.assign(sources.size(), std::nullopt);
        std::string made = std::string(translationVersion) + "\n" + baseURL + "\n" + unsafeRefusal.value_or("") + "\n";
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const auto& source = sources[i];
            made += source.name + (source.isStatic ? " static\n" : "\n");
            if (source.file) {
                texts[i] = ExtensionScheme::readPackageFile(root, *source.file);
                made += texts[i] ? digest(*texts[i], 64) : std::string("unreadable");
            } else {
                made += source.rules ? digest(source.rules->dump(), 64) : std::string("none");
            }
            made += "\n";
        }
        inputs = digest(made, 64);
        if (!skipIndex) restore();
    }

    void translate() {
        std::vector<NetRequestRules::RuleList> lists;
        std::vector<std::string> names;
        std::size_t staticRules = 0;
        // Lists given are shared and read where they are; rulesets read from files join them.
        static const Json none = Json::array();
        for (std::size_t i = 0; i < sources.size(); ++i) {
            auto& source = sources[i];
            if (source.file) {
                auto& text = texts[i];
                source.rules = std::make_shared<const Json>(text ? Json::parse(*text, nullptr, false) : Json());
                text.reset();
                if (!source.rules->is_array()) {
                    outcome.skippedRulesets.push_back(source.name + ": the file cannot be read as a list of rules");
                    outcome.failedSources.insert(source.name);
                    continue;
                }
            }
            const Json& rules = source.rules ? *source.rules : none;
            if (source.isStatic) {
                outcome.ruleCounts[source.name] = rules.size();
                if (staticRules + rules.size() > NetRequestRules::guaranteedStaticRules) {
                    outcome.skippedRulesets.push_back(source.name + ": over the limit of static rules");
                    outcome.failedSources.insert(source.name);
                    continue;
                }
                staticRules += rules.size();
            }
            NetRequestRules::RuleList kept;
            std::size_t regexRules = 0;
            for (const auto& rule : rules) {
                bool regex = NetRequestRules::usesRegex(rule);
                auto id = rule.is_object() && rule.value("id", Json()).is_number_integer()
                              ? rule["id"].get<std::int64_t>()
                              : 0;
                if (unsafeRefusal && NetRequestRules::isUnsafe(rule)) {
                    outcome.refused.push_back({source.name, {id, *unsafeRefusal, 0}});
                } else if (regex && source.isStatic && ++regexRules > NetRequestRules::maxRegexRules) {
                    outcome.refused.push_back({source.name, {id, "over the limit of regular-expression rules", 0}});
                } else {
                    kept.push_back(&rule);
                }
            }
            lists.push_back(std::move(kept));
            names.push_back(source.name);
        }
        auto translation = NetRequestRules::translate(lists, baseURL, NetRequestRules::engineFilterSize, partSize);
        for (const auto& refusal : translation.refused) outcome.refused.push_back({names[refusal.list], refusal});
        std::size_t total = 0;
        for (const auto& list : lists) total += list.size();
        outcome.applied = total - translation.refused.size();
        lists.clear();
        for (auto& source : sources) leftovers.rules.push_back(std::move(source.rules));
        sources.clear();
        for (std::size_t i = 0; i < translation.filters.size(); ++i) {
            // Moved out, one filter at a time, so they never stand beside the engine's compilations.
            auto json = std::move(translation.filters[i]);
            auto identifier = identifierPrefix(uniqueID) + digest(json);
            std::set<std::string> from;
            for (auto list : translation.filterLists[i]) from.insert(names[list]);
            // Two rules alike with the same exceptions make the same filter.
            auto same = std::find(identifiers.begin(), identifiers.end(), identifier);
            if (same != identifiers.end()) {
                filterSources[same - identifiers.begin()].merge(from);
                continue;
            }
            jsons.push_back(std::move(json));
            identifiers.push_back(std::move(identifier));
            filterSources.push_back(std::move(from));
        }
        outcome.filters = jsons.size();
    }
};

NetRequestFilters::NetRequestFilters(std::filesystem::path storeFolder)
    : store_(
          GObjectRef<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(storeFolder.c_str()))),
      indexFolder_(storeFolder / "index") {}

NetRequestFilters::~NetRequestFilters() {
    for (auto manager : managers_) {
        for (const auto& [id, filters] : filters_)
            for (const auto& filter : filters) webkit_user_content_manager_remove_filter(manager, filter.filter);
        g_object_weak_unref(G_OBJECT(manager), &NetRequestFilters::managerGone, this);
    }
    for (auto& [id, filters] : filters_)
        for (auto& filter : filters) webkit_user_content_filter_unref(filter.filter);
}

void NetRequestFilters::set(const std::string& uniqueID, std::vector<Source> sources, std::filesystem::path packageRoot,
                            std::string baseURL, std::optional<std::string> unsafeRefusal,
                            std::function<void(const Outcome&)> done) {
    auto job = std::make_shared<Job>();
    job->unsafeRefusal = std::move(unsafeRefusal);
    job->uniqueID = uniqueID;
    job->generation = ++generations_[uniqueID];
    job->sources = std::move(sources);
    job->root = std::move(packageRoot);
    job->baseURL = std::move(baseURL);
    job->done = std::move(done);
    job->owner = lifetime_.guard(this);
    job->indexFile = indexFolder_ / (identifierPrefix(uniqueID) + "index.json");
    // New pages wait while the filters may come from the store as they are (quick); never for a translation.
    job->holding = true;
    ++holding_;
    // Until an extension's filters are in place, those looked up in the store stand in
    // for them, whichever set of its rules they were made from.
    if (!filters_.count(uniqueID)) standingIn_.insert(uniqueID);
    // Reading and translating tens of thousands of rules would cost the window frames.
    offMainThread([job] { job->look(); },
                  [job] {
                      auto* filters = job->owner.get();
                      if (!filters) return;
                      if (job->restored) {
                          filters->compile(job);
                      } else {
                          filters->lookUpEarlier(*job);
                          filters->translateInTurn(job);
                      }
                  });
}

void NetRequestFilters::translateInTurn(std::shared_ptr<Job> job) {
    const std::string uniqueID = job->uniqueID;
    // An extension that sets its rules several times in a row (as one does as it starts)
    // would otherwise have every set translated side by side, each holding all its rules.
    if (generations_[uniqueID] != job->generation) {
        compile(job);
        return;
    }
    if (auto found = translating_.find(uniqueID); found != translating_.end()) {
        // The one waiting before this will never be in force.
        if (auto replaced = std::exchange(found->second, std::move(job))) compile(std::move(replaced));
        return;
    }
    translating_.emplace(uniqueID, nullptr);
    ++translations_;
    offMainThread(
        [job] {
            job->translate();
            // Before the engine's compilations, which allocate on threads of their own.
            returnFreedMemory();
        },
                  [job, uniqueID] {
                      auto* filters = job->owner.get();
                      if (!filters) return;
                      auto found = filters->translating_.find(uniqueID);
                      std::shared_ptr<Job> next = std::move(found->second);
                      filters->translating_.erase(found);
                      filters->compile(job);
                      if (next) filters->translateInTurn(std::move(next));
                  });
}

void NetRequestFilters::release(Job& job) {
    if (!job.holding) return;
    job.holding = false;
    if (--holding_ > 0) return;
    auto waiting = std::move(waiting_);
    for (auto& then : waiting) then();
}

void NetRequestFilters::lookUpEarlier(Job& job) {
    if (job.earlier.empty() || !standingIn_.count(job.uniqueID)) {
        release(job);
        return;
    }
    auto earlier = std::make_shared<Job>();
    earlier->uniqueID = job.uniqueID;
    earlier->generation = job.generation;
    earlier->owner = lifetime_.guard(this);
    earlier->identifiers = std::move(job.earlier);
    earlier->jsons.assign(earlier->identifiers.size(), std::string());
    earlier->restored = true;
    earlier->standIn = true;
    // Pages wait for these instead.
    earlier->holding = std::exchange(job.holding, false);
    compile(std::move(earlier));
}

bool NetRequestFilters::wanted(const Job& job) {
    bool current = !job.standIn && generations_[job.uniqueID] == job.generation;
    return current || (job.restored && standingIn_.count(job.uniqueID));
}

void NetRequestFilters::whenRestored(std::function<void()> then) {
    if (holding_ == 0) {
        then();
    } else {
        waiting_.push_back(std::move(then));
    }
}

void NetRequestFilters::compile(std::shared_ptr<Job> job) {
    offMainThread(
        [leftovers = std::make_shared<Job::Leftovers>(std::move(job->leftovers))] {
            *leftovers = {};
            returnFreedMemory();
        },
        [] {});
    // A newer set is on its way; callers waiting for this one may go on.
    if (!wanted(*job) || job->jsons.empty()) {
        job->outcome.superseded = !wanted(*job);
        if (!job->outcome.superseded) install(job->uniqueID, {});
        release(*job);
        if (job->done) job->done(job->outcome);
        return;
    }
    job->compiled.assign(job->jsons.size(), nullptr);
    job->errors.assign(job->jsons.size(), std::string());
    job->pending = job->jsons.size();
    job->started = 0;
    struct Pending {
        std::shared_ptr<Job> job;
        std::size_t index;
        void answer(WebKitUserContentFilter* filter, GError* error) {
            auto* filters = job->owner.get();
            if (filter && !filters) {
                webkit_user_content_filter_unref(filter);
                filter = nullptr;
            }
            job->compiled[index] = filter;
            if (!filter) job->errors[index] = error ? error->message : "The engine refused the rules.";
            if (error) g_error_free(error);
            job->jsons[index].clear();
            job->jsons[index].shrink_to_fit();
            if (filters) {
                start(filters->store_.get(), job);
            } else {
                // Those not yet started never will be.
                job->pending -= job->jsons.size() - job->started;
                job->started = job->jsons.size();
            }
            if (--job->pending > 0) return;
            if (filters) {
                filters->finish(job);
            } else {
                for (auto compiled : job->compiled)
                    if (compiled) webkit_user_content_filter_unref(compiled);
            }
        }
        // The next filter, if any is left.
        static void start(WebKitUserContentFilterStore* store, const std::shared_ptr<Job>& job) {
            if (job->started >= job->jsons.size()) return;
            auto* filters = job->owner.get();
            if (!filters || filters->lookUpDelay_.count() == 0) {
                load(store, job, job->started++);
                return;
            }
            using Held = Lifetime::Guarded<NetRequestFilters, Pending>;
            g_timeout_add_full(
                G_PRIORITY_DEFAULT, static_cast<guint>(filters->lookUpDelay_.count()),
                [](gpointer data) -> gboolean {
                    auto* held = static_cast<Held*>(data);
                    if (auto* filters = held->get()) load(filters->store_.get(), held->data.job, held->data.index);
                    return G_SOURCE_REMOVE;
                },
                new Held(filters->lifetime_.guard(filters, Pending{job, job->started++})),
                [](gpointer data) { delete static_cast<Held*>(data); });
        }
        static void load(WebKitUserContentFilterStore* store, const std::shared_ptr<Job>& job, std::size_t index) {
            // A filter compiled before under the same digest loads as it is.
            webkit_user_content_filter_store_load(
                store, job->identifiers[index].c_str(), nullptr,
                [](GObject* store, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                    auto filter = webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store),
                                                                               result, nullptr);
                    // A filter the index names but the store lost is made again from the rules (in finish).
                    if (filter || !pending->job->owner.get() || pending->job->restored) {
                        pending->answer(filter, nullptr);
                        return;
                    }
                    // The text goes to the engine as it is, not copied.
                    auto* text = new std::string(std::move(pending->job->jsons[pending->index]));
                    GBytes* bytes = g_bytes_new_with_free_func(
                        text->data(), text->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
                        text);
                    // The identifier is read before the pending answer is handed on.
                    const char* identifier = pending->job->identifiers[pending->index].c_str();
                    webkit_user_content_filter_store_save(
                        WEBKIT_USER_CONTENT_FILTER_STORE(store), identifier, bytes, nullptr,
                        [](GObject* store, GAsyncResult* result, gpointer data) {
                            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                            GError* error = nullptr;
                            auto filter = webkit_user_content_filter_store_save_finish(
                                WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
                            pending->answer(filter, error);
                        },
                        pending.release());
                    g_bytes_unref(bytes);
                },
                new Pending{job, index});
        }
    };
    // Each compilation holds the engine's own form of its whole list: a few at a
    // time keep the memory down while they still run side by side.
    for (std::size_t i = 0; i < compilesAtOnce; ++i) Pending::start(store_.get(), job);
}

void NetRequestFilters::finish(const std::shared_ptr<Job>& job) {
    if (job->restored && std::count(job->compiled.begin(), job->compiled.end(), nullptr) > 0) {
        for (auto compiled : job->compiled)
            if (compiled) webkit_user_content_filter_unref(compiled);
        job->compiled.clear();
        job->skipIndex = true;
        release(*job);
        if (job->standIn) return;
        offMainThread(
            [job] {
                job->look();
                job->translate();
            },
            [job] {
                if (auto* filters = job->owner.get()) filters->compile(job);
            });
        return;
    }
    std::vector<Filter> made;
    for (std::size_t index = 0; index < job->compiled.size(); ++index)
        if (job->compiled[index]) made.push_back({job->identifiers[index], job->compiled[index]});
    job->compiled.clear();
    if (!wanted(*job)) {
        job->outcome.superseded = true;
        for (auto& filter : made) webkit_user_content_filter_unref(filter.filter);
        release(*job);
        if (job->done) job->done(job->outcome);
        return;
    }
    for (std::size_t index = 0; index < job->errors.size(); ++index) {
        if (job->errors[index].empty()) continue;
        // The other filters still act; the rules of this one are reported as not working.
        job->outcome.error = job->errors[index];
        job->outcome.failedSources.insert(job->filterSources[index].begin(), job->filterSources[index].end());
        g_warning("The network rules of extension %s could not be compiled: %s", job->uniqueID.c_str(),
                  job->errors[index].c_str());
    }
    if (!job->restored && !job->outcome.error) {
        // Small: the names of the filters and what the compilation did.
        std::error_code ignored;
        std::filesystem::create_directories(indexFolder_, ignored);
        std::ofstream(job->indexFile, std::ios::binary) << job->index().dump();
    }
    install(job->uniqueID, std::move(made));
    if (job->restored) restored_.insert(job->uniqueID);
    // Filters of an earlier set only stand in: the newer set's take their place once in.
    job->outcome.superseded = job->standIn || generations_[job->uniqueID] != job->generation;
    release(*job);
    if (job->done) job->done(job->outcome);
    // The engine's compilations have let go of their working memory by now.
    if (!job->restored) offMainThread(returnFreedMemory, [] {});
}

void NetRequestFilters::takeOff(const std::string& uniqueID, const std::set<std::string>& keptInStore) {
    auto found = filters_.find(uniqueID);
    if (found == filters_.end()) return;
    for (auto& filter : found->second) {
        for (auto manager : managers_) webkit_user_content_manager_remove_filter(manager, filter.filter);
        webkit_user_content_filter_unref(filter.filter);
        if (keptInStore.count(filter.identifier)) continue;
        // An old filter stays in the store only while something might load it again.
        webkit_user_content_filter_store_remove(
            store_.get(), filter.identifier.c_str(), nullptr,
            [](GObject* store, GAsyncResult* result, gpointer) {
                webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result,
                                                               nullptr);
            },
            nullptr);
    }
    filters_.erase(found);
}

void NetRequestFilters::install(const std::string& uniqueID, std::vector<Filter> filters) {
    restored_.erase(uniqueID);
    standingIn_.erase(uniqueID);
    std::set<std::string> kept;
    for (const auto& filter : filters) kept.insert(filter.identifier);
    takeOff(uniqueID, kept);
    if (filters.empty()) return;
    for (auto manager : managers_)
        for (const auto& filter : filters) webkit_user_content_manager_add_filter(manager, filter.filter);
    filters_[uniqueID] = std::move(filters);
}

void NetRequestFilters::remove(const std::string& uniqueID) {
    ++generations_[uniqueID];
    restored_.erase(uniqueID);
    standingIn_.erase(uniqueID);
    auto found = filters_.find(uniqueID);
    if (found == filters_.end()) return;
    for (auto& filter : found->second) {
        for (auto manager : managers_) webkit_user_content_manager_remove_filter(manager, filter.filter);
        webkit_user_content_filter_unref(filter.filter);
    }
    filters_.erase(found);
}

void NetRequestFilters::attach(WebKitUserContentManager* manager) {
    if (std::find(managers_.begin(), managers_.end(), manager) != managers_.end()) return;
    managers_.push_back(manager);
    g_object_weak_ref(G_OBJECT(manager), &NetRequestFilters::managerGone, this);
    for (const auto& [id, filters] : filters_)
        for (const auto& filter : filters) webkit_user_content_manager_add_filter(manager, filter.filter);
}

void NetRequestFilters::managerGone(gpointer self, GObject* gone) {
    auto& managers = static_cast<NetRequestFilters*>(self)->managers_;
    managers.erase(std::remove(managers.begin(), managers.end(), reinterpret_cast<WebKitUserContentManager*>(gone)),
                   managers.end());
}

std::map<std::string, std::vector<std::string>> NetRequestFilters::identifiers() const {
    std::map<std::string, std::vector<std::string>> result;
    for (const auto& [id, filters] : filters_)
        for (const auto& filter : filters) result[id].push_back(filter.identifier);
    return result;
}

}  // namespace korvalin

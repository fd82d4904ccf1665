#include "extensions/engine/NetRequestFilters.h"

#include <algorithm>

#include "common/GObjectRef.h"
#include "extensions/engine/ExtensionScheme.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;

// Store identifiers become file names: letters, digits and dashes only.
std::string identifierPrefix(const std::string& uniqueID) {
    std::string result;
    for (char c : uniqueID) result += g_ascii_isalnum(c) || c == '-' ? c : '_';
    return result + "-";
}

std::string digest(const std::string& text) {
    char* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size());
    std::string result(sum, 16);
    g_free(sum);
    return result;
}

}  // namespace

struct NetRequestFilters::Job {
    std::string uniqueID;
    unsigned generation = 0;
    std::vector<Source> sources;
    std::filesystem::path root;
    std::string baseURL;
    std::function<void(const Outcome&)> done;
    bool withoutRegex = false;  // the engine refused the list once: leave out what it may have choked on
    std::optional<std::string> unsafeRefusal;  // why redirects and header changes stay out
    NetRequestFilters* owner = nullptr;
    Lifetime::Observer alive;
    // Filled on the worker thread.
    Outcome outcome;
    std::string json;
    std::string identifier;

    void translate() {
        outcome = Outcome{};
        std::vector<Json> lists;
        std::vector<std::string> names;
        std::size_t staticRules = 0;
        for (auto& source : sources) {
            Json rules = source.rules;
            if (source.file) {
                auto text = ExtensionScheme::readPackageFile(root, *source.file);
                rules = text ? Json::parse(*text, nullptr, false) : Json();
                if (!rules.is_array()) {
                    outcome.skippedRulesets.push_back(source.name + ": the file cannot be read as a list of rules");
                    continue;
                }
            }
            if (source.isStatic) {
                outcome.ruleCounts[source.name] = rules.size();
                if (staticRules + rules.size() > NetRequestRules::guaranteedStaticRules) {
                    outcome.skippedRulesets.push_back(source.name + ": over the limit of static rules");
                    continue;
                }
                staticRules += rules.size();
            }
            Json kept = Json::array();
            std::size_t regexRules = 0;
            for (auto& rule : rules) {
                bool regex = NetRequestRules::usesRegex(rule);
                auto id = rule.is_object() && rule.value("id", Json()).is_number_integer() ? rule["id"].get<std::int64_t>() : 0;
                if (unsafeRefusal && NetRequestRules::isUnsafe(rule)) {
                    outcome.refused.push_back({source.name, {id, *unsafeRefusal, 0}});
                } else if (regex && withoutRegex) {
                    outcome.refused.push_back({source.name, {id, "the engine refused the list with it", 0}});
                } else if (regex && source.isStatic && ++regexRules > NetRequestRules::maxRegexRules) {
                    outcome.refused.push_back({source.name, {id, "over the limit of regular-expression rules", 0}});
                } else {
                    kept.push_back(std::move(rule));
                }
            }
            lists.push_back(std::move(kept));
            names.push_back(source.name);
        }
        auto translation = NetRequestRules::translate(lists, baseURL);
        for (const auto& refusal : translation.refused) outcome.refused.push_back({names[refusal.list], refusal});
        std::size_t total = 0;
        for (const auto& list : lists) total += list.size();
        outcome.applied = total - translation.refused.size();
        json = translation.filters.empty() ? std::string() : translation.filters.dump();
        identifier = json.empty() ? std::string() : identifierPrefix(uniqueID) + digest(json);
    }
};

NetRequestFilters::NetRequestFilters(std::filesystem::path storeFolder)
    : store_(GObjectRef<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(storeFolder.c_str()))) {}

NetRequestFilters::~NetRequestFilters() {
    for (auto manager : managers_) {
        for (const auto& [id, filter] : filters_) webkit_user_content_manager_remove_filter(manager, filter.filter);
        g_object_weak_unref(G_OBJECT(manager), &NetRequestFilters::managerGone, this);
    }
    for (auto& [id, filter] : filters_) webkit_user_content_filter_unref(filter.filter);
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
    job->owner = this;
    job->alive = lifetime_.observer();
    // Reading and translating tens of thousands of rules would cost the window frames.
    auto task = GObjectRef<GTask>::adopt(
        g_task_new(nullptr, nullptr, &NetRequestFilters::translated, new std::shared_ptr<Job>(job)));
    g_task_set_task_data(task.get(), new std::shared_ptr<Job>(job), [](gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); });
    g_task_run_in_thread(task.get(), [](GTask* task, gpointer, gpointer data, GCancellable*) {
        (*static_cast<std::shared_ptr<Job>*>(data))->translate();
        g_task_return_boolean(task, TRUE);
    });
}

void NetRequestFilters::translated(GObject*, GAsyncResult*, gpointer data) {
    std::shared_ptr<Job> job = std::move(*static_cast<std::shared_ptr<Job>*>(data));
    delete static_cast<std::shared_ptr<Job>*>(data);
    if (!job->alive.isAlive()) return;
    job->owner->compile(job);
}

void NetRequestFilters::compile(std::shared_ptr<Job> job) {
    // A newer set is on its way; callers waiting for this one may go on.
    if (generations_[job->uniqueID] != job->generation) {
        if (job->done) job->done(job->outcome);
        return;
    }
    if (job->identifier.empty()) {
        install(job->uniqueID, "", nullptr);
        if (job->done) job->done(job->outcome);
        return;
    }
    // A list compiled before under the same digest loads as it is.
    auto finish = [](std::shared_ptr<Job> job, WebKitUserContentFilter* filter, GError* error) {
        bool alive = job->alive.isAlive();
        auto owner = job->owner;
        if (!alive || owner->generations_[job->uniqueID] != job->generation) {
            if (filter) webkit_user_content_filter_unref(filter);
            if (error) g_error_free(error);
            if (alive && job->done) job->done(job->outcome);
            return;
        }
        if (!filter) {
            job->outcome.error = error ? error->message : "The engine refused the rules.";
            if (error) g_error_free(error);
            g_warning("The network rules of extension %s could not be compiled: %s", job->uniqueID.c_str(),
                      job->outcome.error->c_str());
            if (!job->withoutRegex) {
                job->withoutRegex = true;
                job->owner->set(job->uniqueID, std::move(job->sources), std::move(job->root), std::move(job->baseURL),
                                std::move(job->unsafeRefusal), std::move(job->done));
                return;
            }
            owner->install(job->uniqueID, "", nullptr);
        } else {
            owner->install(job->uniqueID, job->identifier, filter);
        }
        if (job->done) job->done(job->outcome);
    };
    struct Pending {
        std::shared_ptr<Job> job;
        decltype(finish) done;
    };
    webkit_user_content_filter_store_load(
        store_.get(), job->identifier.c_str(), nullptr,
        [](GObject* store, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            auto filter = webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, nullptr);
            if (filter) {
                pending->done(pending->job, filter, nullptr);
                return;
            }
            if (!pending->job->alive.isAlive()) return;
            auto& job = pending->job;
            GBytes* bytes = g_bytes_new(job->json.data(), job->json.size());
            webkit_user_content_filter_store_save(
                WEBKIT_USER_CONTENT_FILTER_STORE(store), job->identifier.c_str(), bytes, nullptr,
                [](GObject* store, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                    GError* error = nullptr;
                    auto filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store),
                                                                               result, &error);
                    pending->done(pending->job, filter, error);
                },
                pending.release());
            g_bytes_unref(bytes);
        },
        new Pending{job, finish});
}

void NetRequestFilters::install(const std::string& uniqueID, const std::string& identifier,
                                WebKitUserContentFilter* filter) {
    auto found = filters_.find(uniqueID);
    if (found != filters_.end()) {
        if (found->second.identifier == identifier && filter) {
            webkit_user_content_filter_unref(filter);
            return;
        }
        for (auto manager : managers_) webkit_user_content_manager_remove_filter(manager, found->second.filter);
        webkit_user_content_filter_unref(found->second.filter);
        auto old = found->second.identifier;
        filters_.erase(found);
        // The old list stays in the store only while something might load it again.
        webkit_user_content_filter_store_remove(
            store_.get(), old.c_str(), nullptr,
            [](GObject* store, GAsyncResult* result, gpointer) {
                webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, nullptr);
            },
            nullptr);
    }
    if (!filter) return;
    filters_[uniqueID] = Filter{identifier, filter};
    for (auto manager : managers_) webkit_user_content_manager_add_filter(manager, filter);
}

void NetRequestFilters::remove(const std::string& uniqueID) {
    ++generations_[uniqueID];
    auto found = filters_.find(uniqueID);
    if (found == filters_.end()) return;
    for (auto manager : managers_) webkit_user_content_manager_remove_filter(manager, found->second.filter);
    webkit_user_content_filter_unref(found->second.filter);
    filters_.erase(found);
}

void NetRequestFilters::attach(WebKitUserContentManager* manager) {
    if (std::find(managers_.begin(), managers_.end(), manager) != managers_.end()) return;
    managers_.push_back(manager);
    g_object_weak_ref(G_OBJECT(manager), &NetRequestFilters::managerGone, this);
    for (const auto& [id, filter] : filters_) webkit_user_content_manager_add_filter(manager, filter.filter);
}

void NetRequestFilters::managerGone(gpointer self, GObject* gone) {
    auto& managers = static_cast<NetRequestFilters*>(self)->managers_;
    managers.erase(std::remove(managers.begin(), managers.end(), reinterpret_cast<WebKitUserContentManager*>(gone)),
                   managers.end());
}

std::map<std::string, std::string> NetRequestFilters::identifiers() const {
    std::map<std::string, std::string> result;
    for (const auto& [id, filter] : filters_) result[id] = filter.identifier;
    return result;
}

}  // namespace korvalin

/*
 * Keeps a list of content scripts in memory as normalised JSON and mirrors the persisting ones to
 * storage. The constructor loads the stored list; adding and updating put each script through the
 * same check, build their outcome aside, take it over once the whole call has passed and then
 * write the list out. Removal looks up each named id before it erases. Reading picks scripts by id
 * or turns them into manifest entries, in list order both times.
 */
#include "extensions/RegisteredContentScripts.h"

#include <algorithm>
#include <set>

#include "base/Error.h"
#include "extensions/MatchPattern.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;
constexpr const char* storedKey = "scripts";

std::string inQuotes(const std::string& id) { return "'" + id + "'"; }

// A list of strings, or absent; anything else is refused.
void checkStrings(const Json& script, const char* key, const std::string& id) {
    auto found = script.find(key);
    if (found == script.end()) return;
    // An empty list passes here, as all_of is true for no items; whether a list may be empty is
    // for the caller to decide.
    bool valid = found->is_array() && std::all_of(found->begin(), found->end(), [](const Json& item) { return item.is_string(); });
    if (!valid) throw Error("Script with ID " + inQuotes(id) + " has an invalid '" + key + "': a list of strings is needed.");
}

// Unchecked input has to go through checkStrings first: an item that is not a string makes the
// JSON library throw its own error here instead of Error.
std::vector<std::string> strings(const Json& script, const char* key) {
    std::vector<std::string> result;
    if (auto found = script.find(key); found != script.end() && found->is_array())
        for (const Json& item : *found) result.push_back(item.get<std::string>());
    return result;
}

std::string id(const Json& script) {
    // The order matters: operator[] on a const object must not be asked for a missing key, so
    // contains comes first.
    if (!script.is_object() || !script.contains("id") || !script["id"].is_string())
        throw Error("Each script needs an 'id'.");
    return script["id"].get<std::string>();
}

}  // namespace

RegisteredContentScripts::RegisteredContentScripts(ExtensionStorageDatabase storage, std::string uniqueID,
                                                   std::function<bool(const std::string& path)> fileExists)
    : storage_(std::move(storage)), uniqueID_(std::move(uniqueID)), fileExists_(std::move(fileExists)) {
    auto items = storage_.get(uniqueID_, area, std::vector<std::string>{storedKey});
    if (auto found = items.find(storedKey); found != items.end()) {
        // With exceptions off, malformed text gives a discarded value, which is no array, so the
        // list starts empty. Entries without a string id are dropped because the other methods
        // read the id without testing for it.
        Json stored = Json::parse(found->second, nullptr, false);
        if (stored.is_array())
            for (const Json& script : stored)
                if (script.is_object() && script.value("id", Json()).is_string()) scripts_.push_back(script);
    }
}

// Builds a new object from the fields known here, so unknown keys are dropped. Types are tested
// before values are used, so a wrong one ends in an Error the extension can read.
Json RegisteredContentScripts::checked(const Json& script, bool adding) const {
    std::string name = id(script);
    if (name.empty()) throw Error("Script's ID must not be empty");
    if (name.starts_with("_")) throw Error("Script's ID " + inQuotes(name) + " must not start with '_'");
    for (const char* key : {"matches", "excludeMatches", "js", "css"}) checkStrings(script, key, name);
    Json result = Json::object();
    result["id"] = name;
    auto matches = strings(script, "matches");
    // A merged script from update comes here too, so changing 'matches' to an empty list is
    // refused like a new script without any.
    if (adding && matches.empty()) throw Error("Script with ID " + inQuotes(name) + " must specify 'matches'");
    for (const char* key : {"matches", "excludeMatches"})
        for (const std::string& pattern : strings(script, key))
            if (!MatchPattern::parse(pattern))
                throw Error("Script with ID " + inQuotes(name) + " has an invalid match pattern " + inQuotes(pattern));
    if (strings(script, "js").empty() && strings(script, "css").empty())
        throw Error("Script with ID " + inQuotes(name) + " must specify at least one 'css' or 'js' file.");
    // Without a fileExists_ function no file counts as present, and the first one named is
    // refused.
    for (const char* key : {"js", "css"})
        for (const std::string& file : strings(script, key))
            if (!fileExists_ || !fileExists_(file))
                throw Error(std::string("Could not load ") + (key == std::string("js") ? "javascript" : "css") + " " +
                            inQuotes(file) + " for script.");
    // Compared as Json, so a value of another type, such as 1, differs from all three names and is
    // refused here instead of failing in a conversion.
    auto runAt = script.value("runAt", Json("document_idle"));
    if (runAt != Json("document_start") && runAt != Json("document_end") && runAt != Json("document_idle"))
        throw Error("Script with ID " + inQuotes(name) + " has an invalid 'runAt'.");
    auto world = script.value("world", Json("ISOLATED"));
    if (world != Json("ISOLATED") && world != Json("MAIN"))
        throw Error("Script with ID " + inQuotes(name) + " has an invalid 'world'.");
    for (const char* key : {"allFrames", "persistAcrossSessions", "matchOriginAsFallback"})
        if (script.contains(key) && !script[key].is_boolean())
            throw Error("Script with ID " + inQuotes(name) + " has an invalid '" + key + "'.");
    // Optional lists that were absent stay absent, while the single-valued fields are written out
    // with their defaults, so get shows the values in force.
    result["matches"] = matches;
    if (script.contains("excludeMatches")) result["excludeMatches"] = strings(script, "excludeMatches");
    if (script.contains("js")) result["js"] = strings(script, "js");
    if (script.contains("css")) result["css"] = strings(script, "css");
    result["allFrames"] = script.value("allFrames", Json(false));
    result["matchOriginAsFallback"] = script.value("matchOriginAsFallback", Json(false));
    result["runAt"] = runAt;
    result["world"] = world;
    result["persistAcrossSessions"] = script.value("persistAcrossSessions", Json(true));
    return result;
}

void RegisteredContentScripts::add(const Json& scripts) {
    if (!scripts.is_array()) throw Error("A list of scripts is needed.");
    // Seeded with the registered ids, so one failed insert catches both a clash with them and a
    // repeat within the call. With 'a' registered, adding 'b' and then 'a' throws at 'a', and 'b'
    // is not registered either.
    std::set<std::string> ids;
    for (const Json& script : scripts_) ids.insert(script["id"].get<std::string>());
    std::vector<Json> added;
    for (const Json& script : scripts) {
        Json made = checked(script, true);
        if (!ids.insert(made["id"].get<std::string>()).second)
            throw Error("Duplicate script ID " + inQuotes(made["id"].get<std::string>()));
        added.push_back(std::move(made));
    }
    scripts_.insert(scripts_.end(), added.begin(), added.end());
    save();
}

void RegisteredContentScripts::update(const Json& scripts) {
    if (!scripts.is_array()) throw Error("A list of scripts is needed.");
    // Changes go into a copy, so a throw at a later script leaves scripts_ as it was.
    auto updated = scripts_;
    std::set<std::string> seen;
    for (const Json& change : scripts) {
        std::string name = id(change);
        if (!seen.insert(name).second) throw Error("Duplicate script ID " + inQuotes(name));
        auto found = std::find_if(updated.begin(), updated.end(), [&](const Json& s) { return s["id"] == name; });
        if (found == updated.end())
            throw Error("Script with ID " + inQuotes(name) + " does not exist or is not fully registered");
        // Named fields replace the registered ones; the rest stays.
        Json merged = *found;
        // With js ["x.js"] and runAt "document_end" registered, a change naming just js ["y.js"]
        // gives "y.js" and keeps "document_end". Lists are replaced whole, not joined, and the
        // merged script is then checked in full.
        for (auto& [key, value] : change.items()) merged[key] = value;
        *found = checked(merged, true);
    }
    scripts_ = std::move(updated);
    save();
}

// Missing or null ids mean all scripts, an empty list means none: remove clears everything for {}
// and nothing for an empty ids.
std::vector<std::string> RegisteredContentScripts::namedIDs(const Json& filter) const {
    std::vector<std::string> ids;
    if (!filter.is_object() || !filter.contains("ids") || filter["ids"].is_null()) {
        for (const Json& script : scripts_) ids.push_back(script["id"].get<std::string>());
        return ids;
    }
    checkStrings(filter, "ids", "");
    return strings(filter, "ids");
}

Json RegisteredContentScripts::get(const Json& filter) const {
    auto ids = namedIDs(filter);
    Json result = Json::array();
    // Walks scripts_ and not ids, so an id named twice gives one script and an unknown id is
    // skipped.
    for (const Json& script : scripts_)
        if (std::find(ids.begin(), ids.end(), script["id"].get<std::string>()) != ids.end()) result.push_back(script);
    return result;
}

void RegisteredContentScripts::remove(const Json& filter) {
    auto ids = namedIDs(filter);
    // Unlike in get, an unknown id is an error, and all are looked up before the first script is
    // erased.
    for (const std::string& name : ids)
        if (std::none_of(scripts_.begin(), scripts_.end(), [&](const Json& s) { return s["id"] == name; }))
            throw Error("Nonexistent script ID " + inQuotes(name));
    std::erase_if(scripts_, [&](const Json& s) {
        return std::find(ids.begin(), ids.end(), s["id"].get<std::string>()) != ids.end();
    });
    save();
}

std::vector<ExtensionManifest::ContentScript> RegisteredContentScripts::contentScripts() const {
    std::vector<ExtensionManifest::ContentScript> result;
    for (const Json& script : scripts_) {
        ExtensionManifest::ContentScript entry;
        entry.matches = strings(script, "matches");
        entry.excludeMatches = strings(script, "excludeMatches");
        entry.js = strings(script, "js");
        entry.css = strings(script, "css");
        // Scripts loaded from storage have not been through checked and may lack fields, so the
        // defaults are given again.
        auto runAt = script.value("runAt", std::string("document_idle"));
        entry.runAt = runAt == "document_start" ? ExtensionManifest::ContentScript::RunAt::documentStart
                      : runAt == "document_end" ? ExtensionManifest::ContentScript::RunAt::documentEnd
                                                : ExtensionManifest::ContentScript::RunAt::documentIdle;
        entry.allFrames = script.value("allFrames", false);
        entry.mainWorld = script.value("world", std::string("ISOLATED")) == "MAIN";
        result.push_back(std::move(entry));
    }
    return result;
}

void RegisteredContentScripts::save() {
    Json kept = Json::array();
    for (const Json& script : scripts_)
        if (script.value("persistAcrossSessions", true)) kept.push_back(script);
    // With nothing left to persist the item itself goes, rather than staying behind as an empty
    // array.
    if (kept.empty()) {
        storage_.remove(uniqueID_, area, std::vector<std::string>{storedKey});
    } else {
        storage_.set(uniqueID_, area, {{storedKey, kept.dump()}});
    }
}

}  // namespace korvalin

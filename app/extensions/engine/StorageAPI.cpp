/*
 * Answers an extension's storage calls. handle splits the name into area and method, and
 * handleArea checks the permission and the area, then reads or changes items: local and sync live
 * in the storage service, session in session_, while managed reads as empty and refuses changes.
 * Values are kept as JSON text, dumped in set and parsed again for an answer or an event. set and
 * remove gather their changes, which adjust the running count in usage_ and become the
 * storage.onChanged event.
 */
#include "extensions/engine/StorageAPI.h"

#include <algorithm>

#include "extensions/StorageQuota.h"
#include "extensions/engine/WebKitContext.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;

// The keys a storage get or remove names: all (absent), or a list, with defaults for an object.
struct StorageKeys {
    std::optional<std::vector<std::string>> keys;
    Json defaults = Json::object();
};

// No argument, null or a number leaves keys unset, which means the whole store; an empty list sets
// keys to an empty vector, which matches nothing. List entries that are not text are skipped.
StorageKeys storageKeys(const Json& argument) {
    StorageKeys result;
    if (argument.is_string()) {
        result.keys = std::vector<std::string>{argument.get<std::string>()};
    } else if (argument.is_array()) {
        result.keys.emplace();
        for (const auto& key : argument)
            if (key.is_string()) result.keys->push_back(key.get<std::string>());
    } else if (argument.is_object()) {
        result.keys.emplace();
        for (auto& [key, value] : argument.items()) result.keys->push_back(key);
        result.defaults = argument;
    }
    return result;
}

// Text that is not JSON reads as null instead of throwing.
Json parsed(const std::string& text) {
    auto value = Json::parse(text, nullptr, false);
    return value.is_discarded() ? Json() : value;
}

Json changesJSON(const ExtensionStorageDatabase::Changes& changes) {
    Json result = Json::object();
    for (const auto& [key, change] : changes) {
        Json entry = Json::object();
        // A missing side stays out of the entry, so a listener sees a new key without oldValue and
        // a removed one without newValue.
        if (change.oldValue) entry["oldValue"] = parsed(*change.oldValue);
        if (change.newValue) entry["newValue"] = parsed(*change.newValue);
        result[key] = entry;
    }
    return result;
}

bool isStored(const std::string& area) { return area == "local" || area == "sync"; }

}  // namespace

void StorageAPI::handle(const Bridge::Call& call, Bridge::Reply reply) {
    // The first 8 characters are "storage.": "storage.local.get" leaves "local.get", split at 5
    // into local and get. Callers must pass names with that prefix, as substr throws on a shorter
    // one.
    auto rest = call.api.substr(8);
    auto dot = rest.find('.');
    if (dot == std::string::npos) {
        reply.reject(call.api + " is not available.");
        return;
    }
    handleArea(rest.substr(0, dot), rest.substr(dot + 1), call.args, std::move(reply));
}

ExtensionStorageDatabase::Items StorageAPI::read(const std::string& area, const Keys& keys) {
    if (isStored(area)) return services_.storage.get(context_.uniqueID(), area, keys);
    ExtensionStorageDatabase::Items items;
    if (area == "session") {
        for (const auto& [key, value] : session_)
            if (!keys || std::find(keys->begin(), keys->end(), key) != keys->end()) items[key] = value;
    }
    return items;
}

std::optional<std::string> StorageAPI::set(const std::string& area, const Json& argument,
                                           ExtensionStorageDatabase::Changes& changes) {
    if (!argument.is_object()) return "storage." + area + ".set needs an object of items.";
    ExtensionStorageDatabase::Items values;
    for (auto& [key, value] : argument.items())
        values[key] = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto quota = StorageQuota::of(area, context_.extension().manifest()->permissions.count("unlimitedStorage") > 0);
    if (quota.isBounded()) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : values) keys.push_back(key);
        auto known = usage_.find(area);
        // The first bounded set of an area counts its whole store; later ones use the kept sum,
        // which track adjusts.
        if (known == usage_.end()) known = usage_.emplace(area, StorageQuota::usage(read(area, std::nullopt))).first;
        if (auto refusal = quota.refusal(known->second, read(area, keys), values)) return refusal;
    }
    if (isStored(area)) {
        changes = services_.storage.set(context_.uniqueID(), area, values);
    } else {
        for (const auto& [key, value] : values) {
            auto old = session_.find(key);
            // An equal text is no change: it is left out of changes and so raises no event.
            if (old != session_.end() && old->second == value) continue;
            changes[key] = {old == session_.end() ? std::nullopt : std::optional(old->second), value};
            session_[key] = value;
        }
    }
    track(area, changes);
    return std::nullopt;
}

void StorageAPI::track(const std::string& area, const ExtensionStorageDatabase::Changes& changes) {
    auto known = usage_.find(area);
    // Not counted yet: the first bounded set will read the real total, with these changes already
    // in it.
    if (known == usage_.end()) return;
    auto& usage = known->second;
    for (const auto& [key, change] : changes) {
        if (change.oldValue) {
            // The old share goes out and the new one in: key ab going from 1 to "xyz" takes off
            // 2+1 bytes and adds 2+5, as the quotes count, and the item count ends unchanged. The
            // measure has to match StorageQuota::usage, which gave the starting sum.
            usage.bytes -= key.size() + change.oldValue->size();
            --usage.items;
        }
        if (change.newValue) {
            usage.bytes += key.size() + change.newValue->size();
            ++usage.items;
        }
    }
}

ExtensionStorageDatabase::Changes StorageAPI::remove(const std::string& area, const Keys& keys) {
    ExtensionStorageDatabase::Changes changes;
    if (isStored(area)) {
        changes = services_.storage.remove(context_.uniqueID(), area, keys);
    } else {
        // read returns a copy, so erasing from session_ does not disturb the loop.
        for (const auto& [key, value] : read(area, keys)) {
            changes[key] = {value, std::nullopt};
            session_.erase(key);
        }
    }
    track(area, changes);
    return changes;
}

void StorageAPI::handleArea(const std::string& area, const std::string& method, const Json& args, Bridge::Reply reply) {
    if (!context_.extension().manifest()->permissions.count("storage")) {
        reply.reject("The extension has no storage permission.");
        return;
    }
    if (area != "local" && area != "sync" && area != "session" && area != "managed") {
        reply.reject("storage." + area + " is not available.");
        return;
    }
    Json argument = args.empty() ? Json() : args[0];
    if (method == "getBytesInUse" && isStored(area)) {
        // However large the store: summed where it is kept, the window waiting for none of it.
        services_.storage.bytesInUse(context_.uniqueID(), area, storageKeys(argument).keys,
                                     [reply = std::move(reply)](ReadResult<std::int64_t> bytes) {
                                         if (bytes.succeeded()) {
                                             reply.resolve(bytes.get());
                                         } else {
                                             reply.reject("The stored values could not be read.");
                                         }
                                     });
        return;
    }
    if (method == "get" || method == "getBytesInUse") {
        auto keys = storageKeys(argument);
        auto items = read(area, keys.keys);
        if (method == "getBytesInUse") {
            std::size_t bytes = 0;
            // Sizes are those of the JSON text: key a with value "hi" counts 1+4=5.
            for (const auto& [key, value] : items) bytes += key.size() + value.size();
            reply.resolve(bytes);
            return;
        }
        // Stored values go over the defaults: get({a:1,b:2}) with b stored as 5 answers {a:1,b:5}.
        // A name or a list brings no defaults, so a missing key is absent from the answer.
        Json result = keys.defaults;
        for (auto& [key, value] : items) result[key] = parsed(value);
        reply.resolve(std::move(result));
        return;
    }
    if (method == "setAccessLevel") {
        // Every context of the extension reaches every area; either level leaves that as it is.
        auto level = argument.is_object() ? argument.value("accessLevel", Json()) : Json();
        if (level != Json("TRUSTED_CONTEXTS") && level != Json("TRUSTED_AND_UNTRUSTED_CONTEXTS")) {
            reply.reject("The access level is not valid.");
        } else {
            reply.resolve(nullptr);
        }
        return;
    }
    // Stands after the reads and setAccessLevel, which managed allows; the methods below would
    // change the store.
    if (area == "managed") {
        reply.reject("This is a read-only store.");
        return;
    }
    ExtensionStorageDatabase::Changes changes;
    if (method == "set") {
        if (auto refusal = set(area, argument, changes)) {
            reply.reject(*refusal);
            return;
        }
    } else if (method == "remove" || method == "clear") {
        Keys keys;
        // Without an argument, remove gets an empty list and removes nothing; keys left unset, as
        // for clear, would empty the area.
        if (method == "remove") keys = storageKeys(argument).keys.value_or(std::vector<std::string>{});
        changes = remove(area, keys);
    } else {
        reply.reject("storage." + area + "." + method + " is not available.");
        return;
    }
    reply.resolve(nullptr);
    // A call that changed nothing, such as removing a missing session key, is still resolved but
    // tells no listener.
    if (!changes.empty())
        services_.bridge.emit(context_.uniqueID(), {"storage.onChanged", "storage." + area + ".onChanged"},
                              "storage.onChanged", Json::array({changesJSON(changes), area}));
}

}  // namespace korvalin

#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/ExtensionManifest.h"
#include "storage/ExtensionStorageDatabase.h"

namespace korvalin {

// The content scripts one extension registers while it runs
// (`scripting.registerContentScripts` and its kin). Those registered to
// persist are kept in the extension's storage and come back at the next
// start; the others last as long as this object. Values are the calls' JSON;
// every change throws Error with the message the extension gets and changes
// nothing then.
class RegisteredContentScripts {
public:
    // `fileExists` tells whether a package path names a readable file.
    RegisteredContentScripts(ExtensionStorageDatabase storage, std::string uniqueID,
                             std::function<bool(const std::string& path)> fileExists);

    void add(const nlohmann::json& scripts);
    void update(const nlohmann::json& scripts);
    // Those named by the filter's `ids`, or all without one.
    nlohmann::json get(const nlohmann::json& filter) const;
    void remove(const nlohmann::json& filter);

    // The registered scripts as manifest entries, in the order they were registered.
    std::vector<ExtensionManifest::ContentScript> contentScripts() const;

    // The storage area they are kept in; the storage API never names it.
    static constexpr const char* area = "registeredContentScripts";

private:
    nlohmann::json checked(const nlohmann::json& script, bool adding) const;
    std::vector<std::string> namedIDs(const nlohmann::json& filter) const;
    void save();

    ExtensionStorageDatabase storage_;
    std::string uniqueID_;
    std::function<bool(const std::string&)> fileExists_;
    std::vector<nlohmann::json> scripts_;  // each as `get` answers it
};

}  // namespace korvalin

#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/StorageQuota.h"
#include "extensions/engine/Bridge.h"
#include "storage/ExtensionStorageDatabase.h"

namespace korvalin {

class WebKitContext;
struct ProfileServices;

// `storage.*` of one extension: `local` and `sync` kept in the Profile's
// extension storage, `session` in memory until the extension's data is
// cleared, and an always empty, read-only `managed`. Every change reaches the
// extension's `onChanged` listeners.
class StorageAPI {
public:
    StorageAPI(WebKitContext& context, ProfileServices& services) : context_(context), services_(services) {}

    static bool handles(const std::string& api) { return api.starts_with("storage."); }
    void handle(const Bridge::Call& call, Bridge::Reply reply);
    // Empties the session area; what the stored areas hold is read again (their rows may have gone).
    void clearSession() {
        session_.clear();
        usage_.clear();
    }

private:
    using Keys = std::optional<std::vector<std::string>>;
    void handleArea(const std::string& area, const std::string& method, const nlohmann::json& args,
                    Bridge::Reply reply);
    ExtensionStorageDatabase::Items read(const std::string& area, const Keys& keys);
    // Stores the items, or tells why they do not fit.
    std::optional<std::string> set(const std::string& area, const nlohmann::json& argument,
                                   ExtensionStorageDatabase::Changes& changes);
    ExtensionStorageDatabase::Changes remove(const std::string& area, const Keys& keys);
    // Keeps what an area holds, once known, up to date with a change.
    void track(const std::string& area, const ExtensionStorageDatabase::Changes& changes);

    WebKitContext& context_;
    ProfileServices& services_;
    std::map<std::string, std::string> session_;
    // What each area holds, read at its first bounded write and kept since, so a write costs what it writes.
    std::map<std::string, StorageQuota::Usage> usage_;
};

}  // namespace korvalin

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/UUID.h"
#include "storage/Database.h"

namespace korvalin {

// The stored values extensions keep through their storage API, per Profile:
// rows of (unique ID, area, key, JSON text), and the version each extension
// last ran with. Copies share one connection. Failures are thrown unchanged.
class ExtensionStorageDatabase {
public:
    // One key's value before and after a change; absent where there was none.
    struct Change {
        std::optional<std::string> oldValue;
        std::optional<std::string> newValue;
        friend bool operator==(const Change&, const Change&) = default;
    };
    using Changes = std::map<std::string, Change>;
    using Items = std::map<std::string, std::string>;  // key → JSON text

    // "ExtensionStorage/default.sqlite" in the data folder for the default
    // Profile (no ID), "ExtensionStorage/<PROFILE-UUID>.sqlite" otherwise;
    // creates the folder, opens, migrates.
    static ExtensionStorageDatabase open(const std::optional<UUID>& profile, const std::filesystem::path& dataFolder);
    static ExtensionStorageDatabase inMemory();
    static std::filesystem::path file(const std::optional<UUID>& profile, const std::filesystem::path& dataFolder);

    // The values of `keys` that exist, or of every key when none are named.
    Items get(const std::string& uniqueID, const std::string& area,
              const std::optional<std::vector<std::string>>& keys = std::nullopt) const;
    // What the values of `keys` that exist (of every key when none are named) hold with their
    // keys, in UTF-8 bytes: summed in the database on its worker thread, without reading a value
    // out; `done` gets it on the calling thread's main context.
    void bytesInUse(const std::string& uniqueID, const std::string& area,
                    const std::optional<std::vector<std::string>>& keys,
                    std::function<void(ReadResult<std::int64_t>)> done) const;
    // Writes the values and returns the keys whose text changed.
    Changes set(const std::string& uniqueID, const std::string& area, const Items& values) const;
    // Deletes the keys (every key of the area when none are named) and returns what went.
    Changes remove(const std::string& uniqueID, const std::string& area,
                   const std::optional<std::vector<std::string>>& keys = std::nullopt) const;
    // Everything of one extension, in every area, and its last-run version.
    void removeAll(const std::string& uniqueID) const;
    // The extensions that have stored values or a last-run version.
    std::set<std::string> uniqueIDs() const;

    std::optional<std::string> lastRunVersion(const std::string& uniqueID) const;
    void setLastRunVersion(const std::string& uniqueID, const std::string& version) const;

private:
    explicit ExtensionStorageDatabase(Database queue) : queue_(std::move(queue)) {}

    Database queue_;
};

}  // namespace korvalin

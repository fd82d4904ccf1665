#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/UUID.h"
#include "model/Extension.h"

namespace korvalin {

// What installing or updating an extension would do, before it is done.
struct ExtensionInstallation {
    std::string name{};
    std::optional<UUID> updated{};            // the installed extension this replaces
    std::set<Extension::Permission> added{}; // requested and not allowed yet

    bool isUpdate() const { return updated.has_value(); }
    std::vector<std::string> warnings() const;
    // A new extension is always confirmed; an update only when it adds a
    // permission that carries a warning.
    bool needsConfirmation() const;

    friend bool operator==(const ExtensionInstallation&, const ExtensionInstallation&) = default;
};

}  // namespace korvalin

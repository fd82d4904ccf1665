#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "base/Log.h"
#include "common/AlertText.h"
#include "store/Browser.h"

namespace korvalin {

// The first step of a run: the main store over the application database, or,
// when it cannot be opened, migrated or loaded, the alert to show before the
// process ends with `failureExitStatus`. Exactly one of the two is set.
struct MainStoreOpening {
    static constexpr int failureExitStatus = 1;

    std::unique_ptr<Browser> browser;
    std::optional<AlertText> failure;

    static MainStoreOpening open(const std::filesystem::path& database, Clock now, Logger logger = Logger());
    // The start-up alert for a file that cannot be used, naming it and the reason.
    static AlertText failureAlert(const std::filesystem::path& file, const std::string& reason);
};

}  // namespace korvalin

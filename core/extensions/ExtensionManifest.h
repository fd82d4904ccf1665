#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/ExtensionMessages.h"

namespace korvalin {

// The manifest of an unpacked extension, both manifest versions, with its
// "__MSG_…__" texts resolved.
struct ExtensionManifest {
    struct Background {
        enum class Kind { page, scripts, serviceWorker };
        Kind kind = Kind::scripts;
        std::string page{};                // Kind::page
        std::vector<std::string> scripts{}; // Kind::scripts
        std::string serviceWorker{};        // Kind::serviceWorker
        bool isModule = false;              // "type": "module"
        friend bool operator==(const Background&, const Background&) = default;
    };
    struct Action {
        std::optional<std::string> title{};
        std::optional<std::string> popup{};
        std::map<int, std::string> icons{};  // size → path; 0 for a single path
        friend bool operator==(const Action&, const Action&) = default;
    };
    struct Command {
        std::string description{};
        std::optional<std::string> suggestedKey{};  // the Linux key, else the default
        friend bool operator==(const Command&, const Command&) = default;
    };
    struct WebAccessibleResources {
        std::vector<std::string> resources{};  // globs of package paths
        std::vector<std::string> matches{};    // empty: any page (the older form)
        friend bool operator==(const WebAccessibleResources&, const WebAccessibleResources&) = default;
    };
    struct ContentScript {
        std::vector<std::string> matches{}, excludeMatches{}, includeGlobs{}, excludeGlobs{};
        std::vector<std::string> js{}, css{};
        enum class RunAt { documentStart, documentEnd, documentIdle };
        RunAt runAt = RunAt::documentIdle;
        bool allFrames = false;
        bool mainWorld = false;  // "world": "MAIN"
        friend bool operator==(const ContentScript&, const ContentScript&) = default;
    };

    int manifestVersion = 3;
    std::optional<std::string> name{};  // absent: the extension has no display name
    std::string version{};
    std::string description{};
    std::optional<std::string> defaultLocale{};
    std::set<std::string> permissions{};          // API permissions
    std::set<std::string> hostPermissions{};      // valid match patterns only
    std::set<std::string> optionalPermissions{};
    std::set<std::string> optionalHostPermissions{};
    std::map<int, std::string> icons{};  // the extension's own icons: size → path
    std::optional<Background> background{};
    std::optional<Action> action{};  // "action", "browser_action" or "page_action"
    std::optional<std::string> optionsPage{};
    std::map<std::string, Command> commands{};
    std::vector<WebAccessibleResources> webAccessibleResources{};
    std::vector<ContentScript> contentScripts{};
    std::string contentSecurityPolicy{};  // for extension pages
    nlohmann::json json{};                // as written, for getManifest
    ExtensionMessages messages{};

    static constexpr std::string_view defaultContentSecurityPolicy = "script-src 'self'; object-src 'self'";
    // Manifests and message files above this size are refused: every start reads them.
    static constexpr std::size_t largestFile = 4 * 1024 * 1024;

    // Reads "manifest.json" in `root`. Throws Error with a message when it is
    // missing, larger than `largestFile`, not JSON or not a manifest of
    // version 2 or 3.
    static ExtensionManifest read(const std::filesystem::path& root,
                                  const std::vector<std::string>& preferredLocales = {});
    // From the manifest's text, with messages already loaded (no file access).
    static ExtensionManifest parse(std::string_view text, const ExtensionMessages& messages);

    // An icon's size key: a whole number of pixels from 1 to 9999, digits only.
    static std::optional<int> iconSize(std::string_view text);

    // Every site pattern the extension asks for: host permissions and the
    // patterns of its content scripts.
    std::set<std::string> requestedPatterns() const;
    // Whether a package path (without a leading "/") is web-accessible to a
    // page at `initiator` (absent: unknown initiator, only unrestricted entries).
    bool isWebAccessible(std::string_view path, const std::optional<std::string>& initiator) const;
};

}  // namespace korvalin

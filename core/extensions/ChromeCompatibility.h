#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvalin {

// Adapts an unpacked Chrome package so that this browser's extension layer
// can run it: the adaptation script goes into the package and runs before the
// package's own code in pages, background scripts and workers, and
// `browser.storage.managed` is answered by the script's stand-in.
class ChromeCompatibility {
public:
    static constexpr std::string_view scriptName = "korvalin-chrome.js";
    static constexpr std::string_view backgroundEntryName = "korvalin-background.js";
    static constexpr std::string_view scriptTag = R"(<script src="/korvalin-chrome.js"></script>)";

    // Adapts the package in `folder` in place; `script` is the adaptation
    // script's text. Throws FileError or DecodingError, or
    // ChromeWebStoreFailure::damaged for a worker path that leaves the package.
    static void prepare(const std::filesystem::path& folder, std::string_view script);

    // The generated worker entry that loads the script, then `worker` (the
    // manifest's "service_worker"). Throws ChromeWebStoreFailure::damaged
    // unless `worker` is a plain path inside the package.
    static std::string backgroundEntry(std::string_view worker, bool isModule);

    // A page's text with the script tag after its head tag, or in front.
    static std::string withScriptTag(std::string_view page);

private:
    static void prepareManifest(const std::filesystem::path& folder);
    static void addScript(const std::filesystem::path& page);
};

}  // namespace korvalin

#pragma once

// The extension the extension benchmarks install many times: a service worker
// that answers messages and a content script on the probe pages that asks it
// and marks the page, as common extensions do.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace korvalin::bench {

inline const std::map<std::string, std::string>& benchExtensionFiles() {
    static const std::map<std::string, std::string> files = {
        {"manifest.json", R"({"manifest_version": 3, "name": "Bench extension", "version": "1",
  "permissions": ["storage"], "host_permissions": ["http://127.0.0.1/*"],
  "background": {"service_worker": "bg.js"},
  "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"]}]})"},
        {"bg.js", R"(chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  sendResponse({seen: sender.url});
});
)"},
        {"content.js", R"(document.documentElement.dataset.benchMarked = "yes";
chrome.runtime.sendMessage({hello: location.href}).then(() => {
  document.documentElement.dataset.benchAnswered = String(Number(document.documentElement.dataset.benchAnswered || 0) + 1);
});
)"},
    };
    return files;
}

inline void writeBenchExtension(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const auto& [name, text] : benchExtensionFiles()) std::ofstream(folder / name, std::ios::binary) << text;
}

}  // namespace korvalin::bench

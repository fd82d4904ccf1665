/*
 * Builds the JavaScript texts that give extension contexts the chrome.* API, by joining function
 * expressions from the program's resources into calls or arrays with JSON as their data. Resource
 * texts are read on first use and kept in function-local statics, so later calls only serialise
 * and join. JSON is dumped with the `replace` handler: invalid UTF-8 in a manifest or message
 * becomes U+FFFD instead of throwing.
 */
#include "extensions/engine/ChromeAPIScript.h"

#include <gio/gio.h>

#include "extensions/ExtensionResources.h"

namespace korvalin {

const std::string& chromeAPISource() {
    // Read once: the resource is part of the program and never changes.
    static const std::string source = ExtensionResources::expression("chrome-api.js");
    return source;
}

const std::string& chromeAPIServicesSource() {
    // The services function, with the url filters' matcher around it.
    static const std::string source = "((urlRegExp) => (" + ExtensionResources::expression("chrome-api-services.js") +
                                      "\n))((" + ExtensionResources::expression("url-regex.js") + "\n)())";
    return source;
}

const std::string& contentWorldErrorsScript() {
    static const std::string source = ExtensionResources::expression("content-world-errors.js") + ";\n";
    return source;
}

// The newline after the source ends a `//` comment on the resource's last line, which would
// otherwise swallow the closing parenthesis.
std::string chromeAPIBootstrapScript(const nlohmann::json& configuration) {
    static const std::string source = ExtensionResources::expression("chrome-api-bootstrap.js");
    return "(" + source + "\n)(" + configuration.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           ");\n";
}

std::string chromeAPIContentRest(const nlohmann::json& shared) {
    return "[" + chromeAPISource() + ",\n" + shared.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           "]";
}

std::string chromeAPIScript(const nlohmann::json& configuration) {
    auto values = configuration.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Content scripts get the shared part only.
    if (configuration.value("kind", "") == "content") return "(" + chromeAPISource() + "\n)(" + values + ");\n";
    static const std::string pages = ExtensionResources::expression("chrome-api-pages.js");
    return "(" + chromeAPISource() + "\n)(" + values + ", (api) => (" + pages + "\n)(api, [(" +
           chromeAPIServicesSource() + "\n)]));\n";
}

// Both scripts name the property by `Symbol.for`, so they meet at the same key without sharing a
// variable. The second deletes it before the shim runs, and does nothing when no configuration was
// left. Only the first text may depend on `configuration`: the second is built once.
ContentAPIScripts chromeAPIContentScripts(const nlohmann::json& configuration) {
    static const std::string api =
        "((key) => {\n  const configuration = globalThis[key];\n  delete globalThis[key];\n"
        "  if (configuration) (" +
        chromeAPISource() +
        "\n)(configuration);\n"
        "})(Symbol.for(\"korvalin.content\"));\n";
    return {"globalThis[Symbol.for(\"korvalin.content\")] = " +
                configuration.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ";\n",
            api};
}

}  // namespace korvalin

namespace korvalin {

std::string chromeAPISharedScript(const nlohmann::json& shared) {
    return "globalThis[Symbol.for(\"korvalin.shared\")] = " +
           shared.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ";\n";
}

}  // namespace korvalin

#include "extensions/engine/ChromeAPIScript.h"

#include <gio/gio.h>

extern "C" GResource* korvalin_extensions_get_resource(void);

namespace korvalin {

namespace {

std::string functionSource(const char* path) {
    GBytes* bytes =
        g_resource_lookup_data(korvalin_extensions_get_resource(), path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) return std::string();
    gsize size = 0;
    auto data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data, size);
    g_bytes_unref(bytes);
    // The file is one function expression; it is called, so no statement may end it.
    while (!text.empty() && (text.back() == ';' || g_ascii_isspace(text.back()))) text.pop_back();
    return text;
}

}  // namespace

const std::string& chromeAPISource() {
    // Read once: the resource is part of the program and never changes.
    static const std::string source = functionSource("/io/korvalin/Browser/extensions/chrome-api.js");
    return source;
}

const std::string& chromeAPIServicesSource() {
    // The services function, with the url filters' matcher around it.
    static const std::string source =
        "((urlRegExp) => (" + functionSource("/io/korvalin/Browser/extensions/chrome-api-services.js") + "\n))((" +
        functionSource("/io/korvalin/Browser/extensions/url-regex.js") + "\n)())";
    return source;
}

std::string chromeAPIBootstrapScript(const nlohmann::json& configuration) {
    static const std::string source = functionSource("/io/korvalin/Browser/extensions/chrome-api-bootstrap.js");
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
    static const std::string pages = functionSource("/io/korvalin/Browser/extensions/chrome-api-pages.js");
    return "(" + chromeAPISource() + "\n)(" + values + ", (api) => (" + pages + "\n)(api, [(" +
           chromeAPIServicesSource() + "\n)]));\n";
}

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

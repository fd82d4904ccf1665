#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/Lifetime.h"
#include "common/SignalConnection.h"
#include "extensions/engine/Bridge.h"
#include "extensions/engine/Engine.h"
#include "extensions/engine/HostAccessGate.h"

namespace korvalin {

// `scripting.executeScript`, `insertCSS`, `removeCSS` and the older
// `tabs.executeScript` and `tabs.insertCSS` of one extension: script runs in
// the top frame of a tab, in the extension's world unless it asks for the
// page's, once the document the tab is loading has been parsed unless it asks
// to run at once; style sheets stay until the tab commits its next page. Each
// needs access to the tab's page, as it is when the script runs.
class ScriptingAPI {
public:
    // What one call asks for, read from its arguments.
    struct Injection {
        std::optional<int> tabID;      // none: the active tab (older calls only)
        std::optional<std::string> function;  // a function's source, called with `args`
        nlohmann::json args = nlohmann::json::array();
        std::vector<std::string> files;        // package paths
        std::optional<std::string> code;       // script or style text given inline
        bool mainWorld = false;
        bool legacy = false;                   // answered with bare results
        // Script runs at once in whatever document the tab holds; otherwise it waits
        // until the document the tab is loading has been parsed.
        bool immediately = false;
        friend bool operator==(const Injection&, const Injection&) = default;
    };

    struct Host {
        std::function<std::shared_ptr<engine::Tab>(int id)> tab;
        std::function<std::shared_ptr<engine::Tab>()> activeTab;
        // A package file's text; none when it cannot be read.
        std::function<std::optional<std::string>(const std::string& path)> readFile;
        // The extension's own script world.
        std::string world;
        // The extension's content-script API, run in its world before code injected there.
        std::function<std::string()> worldAPI;
    };

    ScriptingAPI(engine::Context& context, HostAccessGate& gate, Host host);
    ~ScriptingAPI();
    ScriptingAPI(const ScriptingAPI&) = delete;
    ScriptingAPI& operator=(const ScriptingAPI&) = delete;

    static bool handles(const std::string& api) {
        return api.starts_with("scripting.") || api == "tabs.executeScript" || api == "tabs.insertCSS" ||
               api == "tabs.removeCSS";
    }
    void handle(const std::string& api, const nlohmann::json& args, Bridge::Reply reply);

    // Throws Error when the arguments do not say what to run where.
    static Injection parse(const std::string& api, const nlohmann::json& args);

private:
    struct Sheet {
        std::string source;
        WebKitUserStyleSheet* sheet;
    };
    struct Inserted;

    // Asks for access to the page the tab shows now, then runs.
    void runWithAccess(const std::string& api, const Injection& injection, const std::shared_ptr<engine::Tab>& tab,
                       Bridge::Reply reply);
    void run(const std::string& api, const Injection& injection, const std::shared_ptr<engine::Tab>& tab,
             WebKitWebView* view, Bridge::Reply reply);
    std::optional<std::string> source(const Injection& injection, std::string& error) const;
    void execute(WebKitWebView* view, const Injection& injection, const std::string& script, Bridge::Reply reply);
    void insertCSS(WebKitWebView* view, const std::string& css);
    void removeCSS(WebKitWebView* view, const std::string& css);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void viewGone(gpointer self, GObject* gone);
    void removeAll(WebKitWebView* view);

    engine::Context& context_;
    HostAccessGate& gate_;
    Host host_;
    std::map<WebKitWebView*, std::vector<Sheet>> sheets_;
    std::map<WebKitWebView*, SignalConnection> commitHandlers_;
    Lifetime lifetime_;
};

}  // namespace korvalin

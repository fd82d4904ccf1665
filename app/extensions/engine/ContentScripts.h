#pragma once

#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/SignalConnection.h"
#include "extensions/ExtensionManifest.h"
#include "extensions/engine/Bridge.h"

namespace korvalin {

class WebKitContext;

// The content scripts and style sheets of a Profile's loaded extensions, in
// each extension's own world "korvalin-<UUID>", added to every tab content
// manager attached here. Its scripts reach the program only through that
// world's handler, which page scripts cannot see. An extension's own
// documents framed in those pages are extension pages: they get the page API
// and speak through the page world's frames handler with their extension's
// token, which only documents on its base URL are given.
class ContentScripts {
public:
    explicit ContentScripts(Bridge& bridge) : bridge_(bridge) {}
    ~ContentScripts();
    ContentScripts(const ContentScripts&) = delete;
    ContentScripts& operator=(const ContentScripts&) = delete;

    // Adds the scripts to a tab's manager now and after every change.
    void attach(WebKitUserContentManager* manager);
    // The loaded contexts changed (load, unload, grants). Only the scripts of
    // later documents change: pages already open keep their worlds' handlers,
    // which end only with their extension.
    void update(const std::vector<std::shared_ptr<WebKitContext>>& contexts);
    // A tab's view: when a new document commits in it, the contexts of the
    // one before end, also where the new one runs none of the scripts.
    void watch(WebKitWebView* view);

    static std::string worldName(const WebKitContext& context);
    static std::string handlerName(const WebKitContext& context);
    // The bootstrap of the extension's content-script API, run in its world.
    static std::string apiScript(const WebKitContext& context);
    // The rest of that API, which the bootstrap loads on first use.
    static std::string apiRest(const WebKitContext& context);
    // The whole API at once, for worlds whose scripts name it.
    static std::string wholeAPIScript(const WebKitContext& context);

private:
    // What one extension adds to each manager.
    struct Injection {
        // What it was made from: an unchanged extension keeps its scripts as they are.
        struct Inputs {
            const WebKitContext* context = nullptr;
            std::vector<ExtensionManifest::ContentScript> scripts;
            std::vector<std::string> granted, denied;
            friend bool operator==(const Inputs&, const Inputs&) = default;
        };
        Inputs inputs;
        std::string uniqueID;
        std::string world;
        std::string handler;
        std::vector<WebKitUserScript*> scripts;
        std::vector<WebKitUserStyleSheet*> sheets;
        // What its documents framed in other pages show to the frames handler.
        std::string frameToken;
    };
    // One signal connection of a manager to one extension's handler.
    struct Link {
        ContentScripts* owner;
        std::string uniqueID;
        SignalConnection handler;
    };
    struct Attached {
        std::map<std::string, std::unique_ptr<Link>> links;  // by unique ID
        SignalConnection framesHandler;
    };
    struct Watched {
        WebKitUserContentManager* manager = nullptr;
        SignalConnection loadChanged;
    };

    static Injection::Inputs inputsOf(const WebKitContext& context);
    static Injection build(const WebKitContext& context, Injection::Inputs inputs, const std::string& frameToken);
    static void freeInjection(Injection& injection);
    static void addScripts(WebKitUserContentManager* manager, const Injection& injection);
    static void removeScripts(WebKitUserContentManager* manager, const Injection& injection);
    // Every loaded extension's world has its handler, also without content scripts of
    // its own: code it injects into a page speaks through it.
    void link(WebKitUserContentManager* manager, const Injection& injection);
    void unlink(WebKitUserContentManager* manager, const Injection& injection);
    static void managerGone(gpointer self, GObject* gone);
    static void viewGone(gpointer self, GObject* gone);
    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean onMessage(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer link);
    // Messages of extension documents framed in the manager's pages, told apart by their extension's token.
    static gboolean onFrameMessage(WebKitUserContentManager* manager, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer self);

    Bridge& bridge_;
    std::map<std::string, Injection> injections_;  // by unique ID
    // Kept while the extension stays loaded: framed documents hold theirs from their start.
    std::map<std::string, std::string> frameTokens_;  // by unique ID
    std::map<WebKitUserContentManager*, Attached> attached_;
    // Views whose commits end their contexts, with their content managers.
    std::map<WebKitWebView*, Watched> watched_;
};

}  // namespace korvalin

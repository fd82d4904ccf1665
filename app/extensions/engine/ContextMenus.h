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
#include "common/GObjectRef.h"
#include "common/SignalConnection.h"
#include "extensions/engine/Engine.h"

namespace korvalin {

// The `contextMenus` items of a Profile's extensions, added to the context
// menu of each watched tab view after the browser's own entries: one entry
// per item, under a submenu named after the extension when it has more than
// one. Each entry is an action of its own; activating it reports the click.
class ContextMenus {
public:
    // Who may add items, and what a click tells its extension.
    struct Extension {
        std::string uniqueID;
        std::string name;
    };
    using Permitted = std::function<std::vector<Extension>()>;
    using Clicked =
        std::function<void(const std::string& uniqueID, const nlohmann::json& info, const std::shared_ptr<engine::Tab>& tab)>;

    ContextMenus(Permitted permitted, Clicked clicked) : permitted_(std::move(permitted)), clicked_(std::move(clicked)) {}
    ~ContextMenus();
    ContextMenus(const ContextMenus&) = delete;
    ContextMenus& operator=(const ContextMenus&) = delete;

    // A tab's view: its menus get the items, its clicks name the tab.
    void watch(WebKitWebView* view, const std::shared_ptr<engine::Tab>& tab);

    // The calls; an error text when refused.
    std::optional<std::string> create(const std::string& uniqueID, const nlohmann::json& properties);
    std::optional<std::string> update(const std::string& uniqueID, const std::string& id, const nlohmann::json& changes);
    std::optional<std::string> remove(const std::string& uniqueID, const std::string& id);
    void removeAll(const std::string& uniqueID);
    // An extension's items as properties, to keep them across restarts, and back.
    nlohmann::json itemsJSON(const std::string& uniqueID) const;
    void restore(const std::string& uniqueID, const nlohmann::json& items);

    // The extension's items for its action's menu: those for the "action"
    // context, each child after its parent (titled "Parent › Child"), at most
    // six at the top as the interface documents.
    std::vector<engine::ActionMenuItem> actionItems(const std::string& uniqueID) const;
    // A click on one of them, acting on `tab`.
    void clickActionItem(const std::string& uniqueID, const std::string& id, const std::shared_ptr<engine::Tab>& tab);

    // Adds the items that apply to what was clicked in a page at `pageURL`.
    void append(WebKitContextMenu* menu, WebKitHitTestResult* hit, const std::string& pageURL, WebKitWebView* view);

private:
    struct Item {
        std::string id;
        std::string parentId;
        std::string title;
        std::string type = "normal";
        bool checked = false;
        bool enabled = true;
        bool visible = true;
        std::vector<std::string> contexts{"page"};
        std::vector<std::string> documentPatterns, targetPatterns;
        nlohmann::json properties;  // as created and updated
    };
    struct Click;
    static std::optional<std::string> apply(Item& item, const nlohmann::json& properties);
    // The click's details for an item; check marks follow the click.
    nlohmann::json clickInfo(const Item& item, const nlohmann::json& base) const;
    void toggle(const std::string& uniqueID, const std::string& id, const nlohmann::json& info);
    // Radio items next to each other under one parent are a group with one item checked, as in other
    // browsers: `chosen` when it is one of them and checked, else the one checked first, else the first.
    static void settleRadios(std::vector<Item>& items, const std::string& chosen);
    void appendItems(WebKitContextMenu* menu, const std::string& uniqueID, const std::string& parent,
                     const std::vector<std::string>& contexts, const nlohmann::json& info, const std::string& pageURL,
                     const std::string& targetURL, WebKitWebView* view, bool& any);
    static gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer self);
    static void viewGone(gpointer self, GObject* gone);

    Permitted permitted_;
    Clicked clicked_;
    std::map<std::string, std::vector<Item>> items_;  // per extension, in creation order
    std::map<WebKitWebView*, SignalConnection> views_;  // with their menu handlers
    std::map<WebKitWebView*, std::weak_ptr<engine::Tab>> tabs_;
    std::vector<GObjectRef<GSimpleAction>> actions_;  // of the menu shown last
    Lifetime lifetime_;
};

}  // namespace korvalin

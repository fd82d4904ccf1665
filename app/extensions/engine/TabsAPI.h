#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/engine/Bridge.h"
#include "extensions/engine/Engine.h"

namespace korvalin {

class WebKitContext;
struct ProfileServices;

// `tabs.*` and `windows.*` for one extension, answered from what the
// controller's delegate says of the browser window and its tabs. A tab's
// address and title show only to extensions with the "tabs" permission or
// access to that address. Extensions cannot open, close or move tabs and
// windows here.
class TabsAPI {
public:
    TabsAPI(WebKitContext& context, ProfileServices& services) : context_(context), services_(services) {}

    static bool handles(const std::string& api) { return api.starts_with("tabs.") || api.starts_with("windows."); }
    void handle(const Bridge::Call& call, Bridge::Reply reply);

    // A tab as this extension sees it (null for none).
    // `index` is the tab's place in its window when the caller walks the window's tabs anyway.
    nlohmann::json tabJSON(const std::shared_ptr<engine::Tab>& tab, std::optional<int> index = std::nullopt);
    nlohmann::json windowJSON(const std::shared_ptr<engine::Window>& window, bool populate);
    // Whether the extension may see the tab's address and title (a click's activeTab grant counts).
    bool seesDetails(const engine::Tab& tab) const;

    std::vector<std::shared_ptr<engine::Window>> windows();
    std::shared_ptr<engine::Window> focusedWindow();
    // The focused window's active tab, else the first window's; none without windows.
    std::shared_ptr<engine::Tab> activeTab();
    // The open tab with this id, for calls that name tabs by number.
    std::shared_ptr<engine::Tab> tab(int id);
    // The open tab whose web view has this content manager; none when no tab shows it.
    std::shared_ptr<engine::Tab> tabShowing(const void* manager);

private:
    void query(const nlohmann::json& info, Bridge::Reply& reply);
    void update(const Bridge::Call& call, Bridge::Reply& reply);
    // The tab the first argument names, or the active one when it names none.
    std::shared_ptr<engine::Tab> namedTab(const nlohmann::json& args, std::size_t& next, Bridge::Reply& reply);
    std::shared_ptr<engine::Window> windowWithID(int id);
    int windowID(const std::shared_ptr<engine::Window>& window);

    WebKitContext& context_;
    ProfileServices& services_;
};

}  // namespace korvalin

#pragma once

#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/GObjectRef.h"
#include "extensions/engine/ActionState.h"
#include "extensions/engine/Bridge.h"
#include "extensions/engine/WebKitAction.h"

namespace korvalin {

class WebKitContext;
struct ProfileServices;

// The toolbar action of one extension: its values behind `action.*`,
// `browserAction.*` and `pageAction.*` (one set, whichever the manifest
// names), the action objects handed to the browser, their icons, and clicks.
class WebKitActions : public std::enable_shared_from_this<WebKitActions> {
public:
    WebKitActions(WebKitContext& context, ProfileServices& services, const ExtensionManifest::Action& defaults);

    static bool handles(const std::string& api) {
        return api.starts_with("action.") || api.starts_with("browserAction.") || api.starts_with("pageAction.");
    }
    void handle(const Bridge::Call& call, Bridge::Reply reply);

    // The action for a tab (the global one for none); the same object each time.
    std::shared_ptr<WebKitAction> action(const std::shared_ptr<engine::Tab>& tab);
    // A click: `onClicked` with the tab, or the popup's view made and presented.
    void performAction(const std::shared_ptr<engine::Tab>& tab);
    // A closed tab's values and action go with it.
    void forgetTab(int tab);
    void closePopups();
    // The extension's background was ended: the action shows it, disabled, until the next start.
    void showNotRunning();

    ActionState::Resolved resolved(std::optional<int> tab) const { return state_.resolved(tab); }
    GdkTexture* icon(std::optional<int> tab, int size);

private:
    std::shared_ptr<WebKitAction> actionFor(std::optional<int> tab);
    void changed(std::optional<int> tab);
    // Where in the package the calling script is: a worker's own file, else the calling page.
    std::string callerPath(const Bridge::Call& call) const;
    // Sets the icon from `{path}` (relative to the calling script's own file) or `{imageData}` (one image or a
    // map by size); the error's text otherwise.
    std::optional<std::string> setIcon(const nlohmann::json& details, std::optional<int> tab, const Bridge::Call& call);
    std::optional<std::string> addImage(const nlohmann::json& image, std::string& name);
    void dropUnusedImages();

    WebKitContext& context_;
    ProfileServices& services_;
    ActionState state_;
    std::map<std::optional<int>, std::shared_ptr<WebKitAction>> actions_;
    // Decoded icons: package files by path, image data by the name given here.
    std::map<std::string, GObjectRef<GdkTexture>> files_;
    std::map<std::string, GObjectRef<GdkTexture>> images_;
    int nextImage_ = 1;
};

}  // namespace korvalin

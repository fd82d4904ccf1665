#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/UUID.h"
#include "extensions/ExtensionAppearance.h"
#include "extensions/ExtensionTimers.h"
#include "extensions/WebExtensions.h"
#include "extensions/engine/Engine.h"

namespace korvalin {

// The toolbar actions of a manager's extensions: clicks, their look and
// menus, commands and options pages, and the one open popup, sized by its
// page and closed when the engine drops it.
class ExtensionActions {
public:
    explicit ExtensionActions(ExtensionHub& manager);
    // Ends the popup's waits.
    ~ExtensionActions();
    ExtensionActions(const ExtensionActions&) = delete;
    ExtensionActions& operator=(const ExtensionActions&) = delete;

    // A click on the extension's icon: runs its action or opens its popup;
    // a click on the icon of the popup that is open (or closed just now) only closes it.
    void performAction(const UUID& of);
    // The action's look for the active tab; none without a loaded context or action.
    std::optional<ExtensionAppearance> appearance(const UUID& of) const;
    const std::optional<ExtensionPopup>& popup() const { return popup_; }
    // Shows the popup the engine opened for the context's action, unless it is shown already.
    void presentPopup(const std::shared_ptr<engine::Action>& action, const engine::Context& context);
    void closePopup();
    // Whether the window shows the open popup's view.
    bool isPopupWindow(GtkWindow* window) const;
    // Runs the extension command bound to the key; true when one matched.
    bool performCommand(guint keyval, GdkModifierType modifiers);
    bool hasOptionsPage(const UUID& of) const;
    void openOptionsPage(const UUID& of);
    std::vector<engine::ActionMenuItem> actionMenuItems(const UUID& of) const;
    void performActionMenuItem(const UUID& of, const std::string& item);
    void setTimers(std::unique_ptr<ExtensionTimers> timers, WebExtensions::PopupMeasurement measure);

private:
    void present(const std::shared_ptr<engine::Action>& action, const UUID& of);
    void fitPopup(WebKitWebView* view, size_t measurement);
    void closePopupWhenItCloses(WebKitWebView* view);
    // Starts a wait that belongs to the open popup's cycle.
    void popupTask(double seconds, std::function<void()> call);
    void cancelPopupTasks();

    ExtensionHub& manager_;
    std::optional<ExtensionPopup> popup_;
    std::shared_ptr<engine::Action> popupAction_;
    std::vector<ExtensionTimers::ID> popupTasks_;
    // Bumped by every close, so a task of an earlier cycle ends when it wakes.
    unsigned popupCycle_ = 0;
    std::optional<std::pair<UUID, double>> lastClosedPopup_;  // monotonic seconds
    std::unique_ptr<ExtensionTimers> timers_ = std::make_unique<MainLoopTimers>();
    WebExtensions::PopupMeasurement measurePopup_;
};

}  // namespace korvalin

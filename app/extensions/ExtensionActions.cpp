/*
 * Runs extensions' actions and manages the one popup that can be open. A click closes the open
 * popup, loads the background, performs the action and, if no popup has appeared after a short
 * wait, presents the action's own. Timer tasks that renew themselves then measure the popup and
 * watch whether its page has closed it; `closePopup` cancels them all. It also raises
 * `popupCycle_`, by which a late background callback sees that its click has been overtaken.
 * Commands and menu items load the background first in the same way.
 */
#include "extensions/ExtensionActions.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/GObjectRef.h"
#include "extensions/ExtensionResources.h"
#include "extensions/ExtensionTab.h"
#include "extensions/ExtensionTabs.h"
#include "extensions/engine/ScriptReply.h"
#include "store/Browser.h"

namespace korvalin {

namespace {

// Seconds after a popup closed in which a click on the same extension counts as the click that
// closed it.
constexpr double closeClickGuard = 0.3;
constexpr double presentWait = 0.5;
constexpr double closedCheckInterval = 0.25;
constexpr double largestPopupWidth = 800;
constexpr double largestPopupHeight = 600;
// First measured 0.1 s after the page has loaded, then followed while the popup is open.
constexpr double firstMeasurementWait = 0.1;
constexpr double measurementInterval = 0.25;
// The content's own preferred size, whatever the popover gives it now: laid out at its widest
// (up to the largest width) and measured at that width, then put back before anything is drawn.
const std::string& measurementScript() {
    static const std::string script = ExtensionResources::expression("popup-measurement.js");
    return script;
}
constexpr int iconSize = 16;

bool isActionCommand(const std::string& identifier) {
    return identifier == "_execute_action" || identifier == "_execute_browser_action" ||
           identifier == "_execute_page_action";
}

void evaluateMeasurement(WebKitWebView* view, std::function<void(std::optional<std::string>)> done) {
    using Done = std::function<void(std::optional<std::string>)>;
    webkit_web_view_evaluate_javascript(
        view, measurementScript().c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes over the callback allocated below, so it is freed once it has been called.
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            GError* error = nullptr;
            auto value = GObjectRef<JSCValue>::adopt(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
            std::optional<std::string> answer;
            if (value) {
                try {
                    nlohmann::json json = jsonFromScriptValue(value.get());
                    // A null result counts as no answer, not as the text "null".
                    if (!json.is_null()) answer = json.dump();
                } catch (const std::exception&) {
                    // Too large to be a size: no answer.
                }
            }
            // A script error is not passed on as such; the callback just gets no answer.
            if (error) g_error_free(error);
            (*done)(answer);
        },
        new Done(std::move(done)));
}

// Exactly two numbers, or nothing.
std::optional<std::pair<double, double>> measuredSize(const std::optional<std::string>& answer) {
    if (!answer) return std::nullopt;
    // Parsing without exceptions turns malformed text into a value that is no array. "[320,480]"
    // gives 320 and 480, while "[320]" gives nothing.
    nlohmann::json value = nlohmann::json::parse(*answer, nullptr, false);
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) return std::nullopt;
    return std::pair(value[0].get<double>(), value[1].get<double>());
}

}  // namespace

ExtensionActions::ExtensionActions(ExtensionHub& manager) : manager_(manager) {}

ExtensionActions::~ExtensionActions() {
    cancelPopupTasks();
}

void ExtensionActions::cancelPopupTasks() {
    for (ExtensionTimers::ID task : popupTasks_) timers_->cancel(task);
    popupTasks_.clear();
}

void ExtensionActions::setTimers(std::unique_ptr<ExtensionTimers> timers, WebExtensions::PopupMeasurement measure) {
    // The pending IDs belong to the old timers, so they must be cancelled before those are
    // replaced.
    cancelPopupTasks();
    timers_ = std::move(timers);
    measurePopup_ = std::move(measure);
}

void ExtensionActions::popupTask(double seconds, std::function<void()> call) {
    // The task has to remove its own ID, which is known only once `after` has returned; the shared
    // cell carries it into the callback.
    auto id = std::make_shared<ExtensionTimers::ID>();
    *id = timers_->after(seconds, [this, id, call = std::move(call)] {
        // Removed before the call, because the call may close the popup, and that cancels every ID
        // still listed.
        std::erase(popupTasks_, *id);
        call();
    });
    popupTasks_.push_back(*id);
}

void ExtensionActions::performAction(const UUID& of) {
    std::shared_ptr<engine::Context> context = manager_.context(of);
    if (!context) return;
    // A popup closed at 10.0 s makes a click on its extension at 10.2 s a closing click, while one
    // at 10.4 s opens it again. Clicks on other extensions are not held back.
    bool closeClick = (popup_ && popup_->extensionID == of) ||
                      (lastClosedPopup_ && lastClosedPopup_->first == of &&
                       timers_->now() - lastClosedPopup_->second < closeClickGuard);
    // Closes another extension's popup too, and then goes on with this click.
    closePopup();
    if (closeClick) return;
    std::shared_ptr<engine::Tab> tab = manager_.tabs().activeTab(*context);
    // Read after `closePopup`, which raises it; read earlier, it would never match in the
    // callback.
    unsigned cycle = popupCycle_;
    // The engine starts a background once; a click must not wait for more.
    // A background that failed to start is logged; the action still runs.
    manager_.loadBackground(context, [alive = manager_.observer(), this, context, tab, of, cycle] {
        if (!alive.isAlive() || popupCycle_ != cycle) return;
        context->performAction(tab);
        // A popup the engine presented meanwhile started a new cycle.
        if (!alive.isAlive() || popupCycle_ != cycle) return;
        // Gives the engine time to present the popup itself. Closing cancels this task, so it
        // needs no cycle check of its own.
        popupTask(presentWait, [this, context, tab, of] {
            if (popup_) return;
            std::shared_ptr<engine::Action> action = context->action(tab);
            if (action && action->presentsPopup()) present(action, of);
        });
    });
}

void ExtensionActions::present(const std::shared_ptr<engine::Action>& action, const UUID& of) {
    WebKitWebView* view = action->popupWebView();
    // An action without a web view leaves the popup state as it was.
    if (!view) return;
    popupAction_ = action;
    // A small size to start with, until the first measurement replaces it. The retained reference
    // keeps the view alive for the timer tasks, which hold a bare pointer.
    popup_ = ExtensionPopup{of, GObjectRef<WebKitWebView>::retain(view), 25, 25};
    fitPopup(view, 0);
    closePopupWhenItCloses(view);
    manager_.popupChanged().emit();
}

// Sizes follow the page for as long as the popup is open: menus that appear late or grow get their room.
void ExtensionActions::fitPopup(WebKitWebView* view, size_t measurement) {
    popupTask(measurement == 0 ? firstMeasurementWait : measurementInterval, [this, view, measurement] {
        // A page still loading has not its size yet; the popup keeps its first size until it has loaded.
        gboolean loading = FALSE;
        g_object_get(view, "is-loading", &loading, nullptr);
        if (loading) {
            // Starting again from zero keeps the shorter wait, so a loading page is looked at
            // every 0.1 s.
            fitPopup(view, 0);
            return;
        }
        WebExtensions::PopupMeasurement measure = measurePopup_ ? measurePopup_ : evaluateMeasurement;
        // The view stays alive with the popup; a late answer checks that it is still shown.
        measure(view, [alive = manager_.observer(), this, view](std::optional<std::string> answer) {
            if (!alive.isAlive()) return;
            std::optional<std::pair<double, double>> size = measuredSize(answer);
            // The popup may have closed or changed its view since the script was started, and its
            // size must not go to another one.
            if (!size || !popup_ || popup_->webView.get() != view) return;
            // Each side is limited by itself: a page of 1000 by 300 gets 800 by 300.
            double width = std::min(size->first, largestPopupWidth);
            double height = std::min(size->second, largestPopupHeight);
            // Measuring repeats about four times a second, so listeners are told only of a real
            // change.
            if (width == popup_->width && height == popup_->height) return;
            popup_->width = width;
            popup_->height = height;
            manager_.popupChanged().emit();
        });
        // Scheduled without waiting for the answer, so one that never comes does not end the
        // measuring.
        fitPopup(view, measurement + 1);
    });
}

void ExtensionActions::closePopupWhenItCloses(WebKitWebView* view) {
    popupTask(closedCheckInterval, [this, view] {
        if (!popup_ || popup_->webView.get() != view) return;
        // The action no longer giving this view is how a popup closed by its own page is noticed;
        // there is no signal for it here, hence the repeated check.
        if (!popupAction_ || popupAction_->popupWebView() != view) {
            closePopup();
            return;
        }
        closePopupWhenItCloses(view);
    });
}

void ExtensionActions::closePopup() {
    // Comes before the popup is released, because the tasks use its view.
    cancelPopupTasks();
    // Raised even when no popup is open, so that a click still waiting for its background is
    // dropped.
    ++popupCycle_;
    if (popup_) lastClosedPopup_ = std::pair(popup_->extensionID, timers_->now());
    // Emptied before the action is told, so a nested call does not tell it a second time.
    if (std::shared_ptr<engine::Action> action = std::exchange(popupAction_, nullptr)) action->closePopup();
    if (popup_) {
        // Reset before the signal, so listeners already find no popup.
        popup_.reset();
        manager_.popupChanged().emit();
    }
}

void ExtensionActions::presentPopup(const std::shared_ptr<engine::Action>& action, const engine::Context& context) {
    std::optional<UUID> extensionID = manager_.id(context);
    WebKitWebView* shown = popup_ ? popup_->webView.get() : nullptr;
    // A view that is already shown stays as it is; presenting it again would close it first.
    if (extensionID && action && shown != action->popupWebView()) {
        closePopup();
        present(action, *extensionID);
    }
}

bool ExtensionActions::isPopupWindow(GtkWindow* window) const {
    if (!window || !popup_ || !GTK_IS_WIDGET(popup_->webView.get())) return false;
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(popup_->webView.get()));
    // The popover is a native of its own inside the window.
    return root && GTK_WINDOW(root) == window;
}

bool ExtensionActions::performCommand(guint keyval, GdkModifierType modifiers) {
    engine::Controller* controller = manager_.controllerOf(manager_.browser().activeSpace().profileID);
    if (!controller) return false;
    // The first context with a command for these keys takes them, and true tells the caller they
    // are used. A context without a known extension ID is passed over.
    for (const auto& context : controller->contexts()) {
        std::shared_ptr<engine::Command> command = context->command(keyval, modifiers);
        if (!command) continue;
        std::optional<UUID> extensionID = manager_.id(*context);
        if (!extensionID) continue;
        // These commands stand for a click on the action, so they share its rules for closing and
        // presenting popups.
        if (isActionCommand(command->identifier())) {
            performAction(*extensionID);
        } else {
            manager_.loadBackground(context, [context, command] { context->performCommand(command); });
        }
        return true;
    }
    return false;
}

std::optional<ExtensionAppearance> ExtensionActions::appearance(const UUID& of) const {
    std::shared_ptr<engine::Context> context = manager_.context(of);
    if (!context) return std::nullopt;
    std::shared_ptr<engine::Action> action = context->action(manager_.tabs().activeTab(*context));
    if (!action) {
        // An extension without an action shows its state only once its background was ended.
        std::optional<Extension> extension = manager_.browser().extension(of);
        if (context->isRunning() || !extension) return std::nullopt;
        return ExtensionAppearance{{}, extension->name + " (not running)", "", false};
    }
    return ExtensionAppearance{GObjectRef<GdkTexture>::retain(action->icon(iconSize)), action->label(),
                               action->badgeText(), action->isEnabled()};
}

std::vector<engine::ActionMenuItem> ExtensionActions::actionMenuItems(const UUID& of) const {
    std::shared_ptr<engine::Context> context = manager_.context(of);
    return context ? context->actionMenuItems() : std::vector<engine::ActionMenuItem>();
}

void ExtensionActions::performActionMenuItem(const UUID& of, const std::string& item) {
    std::shared_ptr<engine::Context> context = manager_.context(of);
    if (!context) return;
    // Taken before the background loads, so switching tabs meanwhile does not send the item to
    // another tab.
    std::shared_ptr<engine::Tab> tab = manager_.tabs().activeTab(*context);
    // Its listener may be in a background that has not started yet.
    manager_.loadBackground(context, [context, tab, item] { context->performActionMenuItem(item, tab); });
}

bool ExtensionActions::hasOptionsPage(const UUID& of) const {
    std::shared_ptr<engine::Context> context = manager_.context(of);
    return context && context->optionsPageURL();
}

void ExtensionActions::openOptionsPage(const UUID& of) {
    std::shared_ptr<engine::Context> context = manager_.context(of);
    if (!context) return;
    std::optional<std::string> address = context->optionsPageURL();
    if (!address) return;
    // An address that does not parse as a URL opens nothing.
    if (std::optional<URL> url = URL::parse(*address)) manager_.browser().openTab(*url);
}

}  // namespace korvalin

/*
 * Runs the window's dialogs for adding and updating extensions. Three window actions start an
 * installation from a picked path, a typed link or the focused tab. Each hands the extension
 * manager a callback from confirmation(), which asks the user, and another that reports an error.
 * These answers can arrive after this object is gone, so the callbacks carry a lifetime observer
 * and test it before they touch a member.
 */
#include "window/ExtensionInstallDialogs.h"

#include <adwaita.h>

#include <memory>
#include <string>

#include "common/GObjectRef.h"
#include "common/ModalAlert.h"
#include "extensions/WebExtensions.h"
#include "store/Browser.h"
#include "web/WebViewCache.h"
#include "window/ChromeWebStoreLinkDialog.h"
#include "window/ExtensionInstallAlert.h"
#include "window/ExtensionSourcePicker.h"

namespace korvalin {

ExtensionInstallDialogs::ExtensionInstallDialogs(Gtk::ApplicationWindow& window, Browser& browser, WebViewCache& cache)
    : window_(window), browser_(browser), cache_(cache), extensionPicker_(ExtensionSourcePicker::fileChooser()) {
    window_.add_action("load-extension", [this] { loadExtension(); });
    window_.add_action("add-extension-from-chrome-web-store", [this] { addExtensionFromChromeWebStore(); });
    window_.add_action("add-extension-shown-in-focused-tab", [this] { addExtensionShownInFocusedTab(); });
}

ExtensionInstallDialogs::~ExtensionInstallDialogs() = default;

void ExtensionInstallDialogs::setExtensionSourcePicker(std::unique_ptr<ExtensionSourcePicker> picker) {
    extensionPicker_ = std::move(picker);
}

void ExtensionInstallDialogs::loadExtension() {
    // A Private Window holds no extensions.
    if (browser_.isPrivate() || !extensionPicker_) return;
    Lifetime::Observer alive = lifetime_.observer();
    extensionPicker_->pick(window_, [this, alive](const std::optional<std::filesystem::path>& picked) {
        // The callback may run after the window has closed, so the observer is tested before
        // cache_ is reached through this.
        if (!picked || !alive.isAlive()) return;
        cache_.extensions().installExtension(*picked, confirmation(),
                                             [this, alive](const std::optional<std::string>& error) {
                                                 if (error && alive.isAlive())
                                                     presentExtensionDialog(extensionLoadFailedAlert(*error), {});
                                             });
    });
}

void ExtensionInstallDialogs::addExtensionFromChromeWebStore() {
    if (browser_.isPrivate()) return;
    GtkWidget* field = makeChromeWebStoreLinkField(gtk_widget_get_clipboard(GTK_WIDGET(window_.gobj())),
                                                   cache_.extensions().chromeWebStoreEndpoints());
    // The answer reads the field's text, so the callback holds its own reference and the field
    // outlives its place in the dialog for as long as needed.
    auto kept = GObjectRef<GtkWidget>::retain(field);
    Lifetime::Observer alive = lifetime_.observer();
    presentExtensionDialog(
        chromeWebStoreLinkAlert(),
        [this, alive, kept](int button) {
            // Passed as typed: the manager finds the ID in it.
            if (button == 0 && alive.isAlive()) addExtension(gtk_editable_get_text(GTK_EDITABLE(kept.get())));
        },
        field);
    // The focus is set after presenting, once the field has a dialog around it.
    gtk_widget_grab_focus(field);
}

void ExtensionInstallDialogs::addExtensionShownInFocusedTab() {
    if (browser_.isPrivate()) return;
    // The tab's whole address is handed on, just like a typed link; with no focused tab nothing
    // happens.
    if (std::optional<Tab> focused = browser_.focusedTab()) addExtension(focused->url.absoluteString());
}

void ExtensionInstallDialogs::addExtension(const std::string& fromChromeWebStore) {
    Lifetime::Observer alive = lifetime_.observer();
    cache_.extensions().installExtensionFromChromeWebStore(
        fromChromeWebStore, confirmation(), [this, alive](const std::optional<std::string>& error) {
            if (error && alive.isAlive()) presentExtensionDialog(extensionAddFailedAlert(*error), {});
        });
}

void ExtensionInstallDialogs::updateExtensionsFromChromeWebStore(std::function<void()> done) {
    cache_.extensions().updateExtensionsFromChromeWebStore(confirmation(), std::move(done));
}

WebExtensions::Confirm ExtensionInstallDialogs::confirmation() {
    Lifetime::Observer alive = lifetime_.observer();
    return [this, alive](const ExtensionInstallation& installation, std::function<void(bool)> answer) {
        // A question that can no longer be shown is answered with no, so the installation isn't
        // left waiting for a reply.
        if (!alive.isAlive()) return answer(false);
        confirm(installation, std::move(answer));
    };
}

void ExtensionInstallDialogs::confirm(const ExtensionInstallation& installation, std::function<void(bool)> answer) {
    // Index 0 is the Add or Update button; any other index declines.
    presentExtensionDialog(extensionInstallAlert(installation),
                           [answer = std::move(answer)](int button) { answer(button == 0); });
}

void ExtensionInstallDialogs::presentExtensionDialog(const AlertText& alert, std::function<void(int)> answered,
                                                     GtkWidget* extraChild) {
    // Texts from extensions are shown as they are: neither heading nor body reads markup.
    auto shown = std::make_shared<AdwMessageDialog*>(nullptr);
    *shown = presentAlert(
        alert, &window_,
        [this, alive = lifetime_.observer(), shown, answered = std::move(answered)](int button) {
            // Cleared before the answer runs, since the answer may present another dialog and set
            // the member again. The comparison keeps a late reply from an older dialog from wiping
            // out a newer one's pointer.
            if (alive.isAlive() && extensionDialog_ == *shown) extensionDialog_ = nullptr;
            // Called even when this object is gone, so that a waiting confirmation still gets its
            // answer; callbacks that use this test the observer themselves.
            if (answered) answered(button);
        },
        extraChild);
    extensionDialog_ = *shown;
}

}  // namespace korvalin

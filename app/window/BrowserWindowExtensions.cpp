// The window's side of extensions: "Load Extension…", the sheet that asks
// before an extension is added or updated, and the alert of a failed load.
#include <adwaita.h>

#include <string>

#include "extensions/WebExtensions.h"
#include "store/Browser.h"
#include "window/BrowserWindowController.h"
#include "window/ExtensionInstallAlert.h"
#include "window/ExtensionSourcePicker.h"

namespace korvalin {

// Sets the file chooser as the default picker, which setExtensionSourcePicker can replace later,
// and makes loading reachable as "win.load-extension".
void BrowserWindowController::installExtensionCommands() {
    extensionPicker_ = ExtensionSourcePicker::fileChooser();
    window_.add_action("load-extension", [this] { loadExtension(); });
}

void BrowserWindowController::setExtensionSourcePicker(std::unique_ptr<ExtensionSourcePicker> picker) {
    extensionPicker_ = std::move(picker);
}

void BrowserWindowController::loadExtension() {
    // A Private Window holds no extensions.
    if (browser_.isPrivate() || !extensionPicker_) return;
    // Picking, confirming and installing all answer later, perhaps after the window went. Each
    // callback tests this weak pointer before it uses the captured window pointer.
    std::weak_ptr<bool> alive = alive_;
    extensionPicker_->pick(window_, [this, alive](const std::optional<std::filesystem::path>& picked) {
        if (!picked || alive.expired()) return;
        cache_->extensions().installExtension(
            *picked,
            [this, alive](const ExtensionInstallation& installation, std::function<void(bool)> answer) {
                // A window that is gone can ask nobody, so the installer gets a refusal instead of
                // waiting for an answer.
                if (alive.expired()) return answer(false);
                confirm(installation, std::move(answer));
            },
            [this, alive](const std::optional<std::string>& error) {
                // No error means the installation succeeded, which shows no dialog.
                if (error && !alive.expired()) presentExtensionDialog(extensionLoadFailedAlert(*error), {});
            });
    });
}

void BrowserWindowController::confirm(const ExtensionInstallation& installation, std::function<void(bool)> answer) {
    // Only the first button counts as consent; another button, or closing the dialog with its -1,
    // answers false.
    presentExtensionDialog(extensionInstallAlert(installation),
                           [answer = std::move(answer)](int button) { answer(button == 0); });
}

void BrowserWindowController::presentExtensionDialog(const AlertText& alert, std::function<void(int)> answered) {
    // Texts from extensions are shown as they are: neither heading nor body reads markup.
    AdwMessageDialog* dialog = ADW_MESSAGE_DIALOG(
        adw_message_dialog_new(GTK_WINDOW(window_.gobj()), alert.message.c_str(), alert.informativeText.c_str()));
    // Response IDs are the button positions written as text, "0", "1" and so on, so the response
    // handler can turn them back into an index.
    for (std::size_t index = 0; index < alert.buttons.size(); ++index)
        adw_message_dialog_add_response(dialog, std::to_string(index).c_str(), alert.buttons[index].c_str());
    if (!alert.buttons.empty()) {
        adw_message_dialog_set_default_response(dialog, "0");
        adw_message_dialog_set_response_appearance(dialog, "0", ADW_RESPONSE_SUGGESTED);
    }
    // Closing the dialog without a button reports this ID, which has no digits and so cannot be
    // mistaken for a button.
    adw_message_dialog_set_close_response(dialog, "close");
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);

    struct Pending {
        BrowserWindowController* window;
        std::weak_ptr<bool> alive;
        std::function<void(int)> answered;
    };
    // The signal connection owns this record and deletes it through the destroy notifier below, so
    // it lives as long as the handler can run.
    auto pending = new Pending{this, alive_, std::move(answered)};
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](AdwMessageDialog* dialog, const char* response, gpointer data) {
            auto pending = static_cast<Pending*>(data);
            std::string id = response ? response : "";
            // "1" gives 1, while "close" and an empty ID give -1; the digit test keeps std::stoi
            // from throwing on them.
            int button = !id.empty() && id.find_first_not_of("0123456789") == std::string::npos ? std::stoi(id) : -1;
            // The lifetime test must come first, since the window pointer may dangle. A newer
            // dialog may have taken the field meanwhile, and it must not be cleared by an older
            // one's response.
            if (!pending->alive.expired() && pending->window->extensionDialog_ == dialog)
                pending->window->extensionDialog_ = nullptr;
            // Moving the callback out lets it run at most once and frees what it captured when
            // this handler ends.
            auto answered = std::exchange(pending->answered, {});
            if (answered) answered(button);
        }),
        pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
    extensionDialog_ = dialog;
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace korvalin

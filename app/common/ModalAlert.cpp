#include "common/ModalAlert.h"

#include <adwaita.h>
#include <gtkmm.h>

#include <string>

namespace korvalin {

namespace {

AdwMessageDialog* makeAlertDialog(const AlertText& alert, Gtk::Window* parent) {
    AdwMessageDialog* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(
        parent ? parent->gobj() : nullptr, alert.message.c_str(), alert.informativeText.c_str()));
    // A response's id is its button's index, so the answer needs no lookup.
    for (std::size_t index = 0; index < alert.buttons.size(); ++index) {
        adw_message_dialog_add_response(dialog, std::to_string(index).c_str(), alert.buttons[index].c_str());
    }
    if (!alert.buttons.empty()) {
        adw_message_dialog_set_default_response(dialog, "0");
        if (!alert.destructiveButton) adw_message_dialog_set_response_appearance(dialog, "0", ADW_RESPONSE_SUGGESTED);
    }
    if (alert.destructiveButton && *alert.destructiveButton < alert.buttons.size())
        adw_message_dialog_set_response_appearance(dialog, std::to_string(*alert.destructiveButton).c_str(),
                                                   ADW_RESPONSE_DESTRUCTIVE);
    // Escape and closing the window answer "close", which is no button.
    adw_message_dialog_set_close_response(dialog, "close");
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    return dialog;
}

int answerIndex(const char* response) {
    std::string id = response ? response : "";
    return !id.empty() && id.find_first_not_of("0123456789") == std::string::npos ? std::stoi(id) : -1;
}

}  // namespace

int runModalAlert(const AlertText& alert, Gtk::Window* parent) {
    AdwMessageDialog* dialog = makeAlertDialog(alert, parent);
    // Answering only hides it: it is destroyed here, once the answer is read.
    gtk_window_set_hide_on_close(GTK_WINDOW(dialog), TRUE);

    // GTK 4 has no blocking dialog run; a nested loop waits for the answer.
    struct Waiting {
        int answer = -1;
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    } waiting;
    g_signal_connect(dialog, "response", G_CALLBACK(+[](AdwMessageDialog*, const char* response, gpointer data) {
                         auto* waiting = static_cast<Waiting*>(data);
                         waiting->answer = answerIndex(response);
                         g_main_loop_quit(waiting->loop);
                     }),
                     &waiting);
    gtk_window_present(GTK_WINDOW(dialog));
    g_main_loop_run(waiting.loop);
    g_main_loop_unref(waiting.loop);
    gtk_window_destroy(GTK_WINDOW(dialog));
    return waiting.answer;
}

AdwMessageDialog* presentAlert(const AlertText& alert, Gtk::Window* parent, std::function<void(int)> answered,
                               GtkWidget* extraChild) {
    AdwMessageDialog* dialog = makeAlertDialog(alert, parent);
    if (extraChild) adw_message_dialog_set_extra_child(dialog, extraChild);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    // The dialog goes once answered; the callback goes with it.
    auto* callback = new std::function<void(int)>(std::move(answered));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](AdwMessageDialog* shown, const char* response, gpointer data) {
            auto& answer = *static_cast<std::function<void(int)>*>(data);
            // An answer given other than by a button leaves the dialog open otherwise.
            gtk_widget_set_visible(GTK_WIDGET(shown), FALSE);
            // An exception must not reach the toolkit's loop.
            try {
                if (answer) answer(answerIndex(response));
            } catch (...) {
                Glib::exception_handlers_invoke();
            }
            gtk_window_destroy(GTK_WINDOW(shown));
        }),
        callback, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(int)>*>(data); },
        GConnectFlags{});
    gtk_window_present(GTK_WINDOW(dialog));
    return dialog;
}

}  // namespace korvalin

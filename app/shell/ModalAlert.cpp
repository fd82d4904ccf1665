/*
 * Shows an alert and returns only once it is answered. Each button's index in `alert.buttons`
 * serves as its response id, so the answer is that index.
 */
#include "shell/ModalAlert.h"

#include <gtkmm.h>

namespace korvalin {

int runModalAlert(const AlertText& alert, Gtk::Window* parent) {
    Gtk::MessageDialog dialog(alert.message, false, Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
    if (parent) dialog.set_transient_for(*parent);
    dialog.set_secondary_text(alert.informativeText);
    for (std::size_t index = 0; index < alert.buttons.size(); ++index) {
        dialog.add_button(alert.buttons[index], static_cast<int>(index));
    }
    if (!alert.buttons.empty()) dialog.set_default_response(0);

    // GTK 4 has no blocking dialog run; a nested loop waits for the answer.
    int answer = -1;
    auto loop = Glib::MainLoop::create();
    dialog.signal_response().connect([&](int response) {
        // GTK's own responses, such as closing the dialog, are negative and all become -1, so
        // callers can't mistake them for a button.
        answer = response >= 0 ? response : -1;
        loop->quit();
    });
    dialog.present();
    loop->run();
    dialog.hide();
    return answer;
}

}  // namespace korvalin

/*
 * Sends an edit command to whatever has the keyboard focus, by one of two routes.
 * forwardEditCommand() climbs from the focus through its parents: the first web view it meets gets
 * a WebKit editing command, and if there is none the focused widget is asked to run a named
 * action.
 */
#include "window/EditCommand.h"

#include <gtkmm/window.h>
#include <webkit/webkit.h>

namespace korvalin {

namespace {

const char* webViewCommand(EditCommand command) {
    switch (command) {
        case EditCommand::undo: return WEBKIT_EDITING_COMMAND_UNDO;
        case EditCommand::redo: return WEBKIT_EDITING_COMMAND_REDO;
        case EditCommand::cut: return WEBKIT_EDITING_COMMAND_CUT;
        case EditCommand::copy: return WEBKIT_EDITING_COMMAND_COPY;
        case EditCommand::paste: return WEBKIT_EDITING_COMMAND_PASTE;
        case EditCommand::selectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    }
    // Reached just for a value outside the enum; without a default case the compiler can warn
    // about a command missing above.
    return nullptr;
}

const char* widgetAction(EditCommand command) {
    switch (command) {
        case EditCommand::undo: return "text.undo";
        case EditCommand::redo: return "text.redo";
        case EditCommand::cut: return "clipboard.cut";
        case EditCommand::copy: return "clipboard.copy";
        case EditCommand::paste: return "clipboard.paste";
        case EditCommand::selectAll: return "selection.select-all";
    }
    return nullptr;
}

}  // namespace

void forwardEditCommand(Gtk::Window& window, EditCommand command) {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window.gobj()));
    if (!focus) return;
    // The focus may sit on a part inside the web view.
    for (GtkWidget* widget = focus; widget; widget = gtk_widget_get_parent(widget)) {
        if (WEBKIT_IS_WEB_VIEW(widget)) {
            webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(widget), webViewCommand(command));
            return;
        }
    }
    // Started from the focus itself, because GTK looks for the action there and then up through
    // its ancestors.
    gtk_widget_activate_action(focus, widgetAction(command), nullptr);
}

}  // namespace korvalin

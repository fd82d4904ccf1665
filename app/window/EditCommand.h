#pragma once

namespace Gtk {
class Window;
}

namespace korvalin {

// The Edit menu's commands. Accelerators run before the focused widget, so
// each is handed on to whatever has the keyboard focus.
enum class EditCommand { undo, redo, cut, copy, paste, selectAll };

// A web view runs it as an editing command of its page; a text field or a
// selectable label through its own clipboard, selection and undo actions.
// Nothing happens when the focused widget has no such command.
void forwardEditCommand(Gtk::Window& window, EditCommand command);

}  // namespace korvalin

#pragma once

#include <memory>
#include <optional>

#include "base/UUID.h"
#include "model/Space.h"
#include "window/SpaceEditorForm.h"

namespace Gtk {
class Window;
}

namespace korvalin {

class Browser;
class SpaceEditor;

// Shows the Space editor over one browser window, one at a time, and carries
// its result into the store: a new Profile when asked for, then the new or
// edited Space; a new Space then starts with the window's New Tab.
class SpaceEditorSheet {
public:
    explicit SpaceEditorSheet(Browser& browser);
    ~SpaceEditorSheet();
    SpaceEditorSheet(const SpaceEditorSheet&) = delete;
    SpaceEditorSheet& operator=(const SpaceEditorSheet&) = delete;

    void setWindow(Gtk::Window* window) { window_ = window; }
    // The editor for a new Space (none) or for the Space with that ID. Nothing
    // happens without a window, while a modal window already stands over it,
    // or for a Space that no longer exists.
    void present(const std::optional<UUID>& spaceID);
    // The editor while it is shown.
    SpaceEditor* editor() const;

    // Applies a confirmed result: for `edited`, or a new Space when none.
    // Answers whether a new Space was asked for, so that New Tab follows. A
    // new Profile that cannot be made leaves everything as it was.
    static bool save(Browser& browser, const std::optional<Space>& edited, const SpaceEditorResult& result);

private:
    bool hasAttachedSheet() const;
    void dismiss();

    Browser& browser_;
    Gtk::Window* window_ = nullptr;
    std::unique_ptr<SpaceEditor> editor_;
    // The last editor, hidden; destroyed later, never from inside its own handler.
    std::unique_ptr<SpaceEditor> dismissed_;
};

}  // namespace korvalin

/*
 * Opens the Space editor over the window and writes its result to the store. present() finds the
 * Space, fills a form and hands the editor two callbacks; both end in dismiss(), and the saving
 * one goes on to save(). An editor passes from editor_ to dismissed_ when it closes, and is
 * destroyed at the next present() or with this object.
 */
#include "window/SpaceEditorSheet.h"

#include <gtkmm/window.h>

#include "sidebar/PopoverTooltips.h"
#include "store/Browser.h"
#include "window/SpaceEditor.h"

namespace korvalin {

SpaceEditorSheet::SpaceEditorSheet(Browser& browser) : browser_(browser) {}

SpaceEditorSheet::~SpaceEditorSheet() = default;

SpaceEditor* SpaceEditorSheet::editor() const {
    return editor_ && editor_->get_visible() ? editor_.get() : nullptr;
}

bool SpaceEditorSheet::hasAttachedSheet() const {
    for (Gtk::Window* other : Gtk::Window::list_toplevels())
        if (other != window_ && other->get_visible() && other->get_modal() && other->get_transient_for() == window_)
            return true;
    return false;
}

void SpaceEditorSheet::present(const std::optional<UUID>& spaceID) {
    if (!window_ || hasAttachedSheet()) return;
    std::optional<Space> space;
    if (spaceID) {
        for (const Space& candidate : browser_.spaces())
            if (candidate.id == *spaceID) space = candidate;
        // The Space may have been removed since the command was offered; an empty form here would
        // make a new one instead.
        if (!space) return;
    }
    dismissed_.reset();
    SpaceEditorForm form = SpaceEditorForm::starting(space, browser_.activeSpace().profileID);
    // The Space is captured by value, so the callback does not depend on the store's list staying
    // as it was.
    auto onSave = [this, space](const SpaceEditorResult& result) {
        // The editor is hidden but still alive after this, so its handler can go on to save.
        dismiss();
        if (SpaceEditorSheet::save(browser_, space, result) && window_) window_->activate_action("win.new-tab");
    };
    editor_ = std::make_unique<SpaceEditor>(std::move(form), browser_.profiles(), onSave, [this] { dismiss(); });
    editor_->set_transient_for(*window_);
    quietTooltipWhileShown(*editor_, *window_);
    editor_->present();
}

void SpaceEditorSheet::dismiss() {
    if (!editor_) return;
    editor_->set_visible(false);
    // This leaves editor_ null, so a second dismiss() does nothing.
    dismissed_ = std::move(editor_);
}

bool SpaceEditorSheet::save(Browser& browser, const std::optional<Space>& edited, const SpaceEditorResult& result) {
    std::optional<UUID> profileID;
    if (const auto* existing = std::get_if<ExistingProfile>(&result.profile)) {
        profileID = existing->id;
    } else {
        profileID = browser.createProfile(std::get<NewProfile>(result.profile).name);
    }
    if (!edited) {
        // Without the Profile the user asked for, a new Space would silently
        // share another Profile's logins: none is made (the store has logged why).
        if (!profileID) return false;
        browser.createSpace(result.name, result.emoji, result.color, profileID);
        return true;
    }
    browser.editSpace(edited->id, result.name, result.emoji, result.color);
    if (profileID) browser.assignProfile(*profileID, edited->id);
    return false;
}

}  // namespace korvalin

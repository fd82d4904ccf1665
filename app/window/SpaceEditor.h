#pragma once

#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <vector>

#include "model/Profile.h"
#include "window/SpaceEditorForm.h"

namespace korvalin {

// The form to create or edit a Space, in a modal window over the browser
// window: name, emoji, colour and Profile (one that exists or a new one). It
// changes nothing itself: it hands its result to `save` or calls `cancel`.
class SpaceEditor : public Gtk::Window {
public:
    static constexpr int width = 340;

    SpaceEditor(SpaceEditorForm form, std::vector<Profile> profiles,
                std::function<void(const SpaceEditorResult&)> save, std::function<void()> cancel);
    ~SpaceEditor() override;

    const SpaceEditorForm& form() const { return form_; }
    // The parts the window's tests fill in and press.
    Gtk::Entry& nameField() { return name_; }
    Gtk::Entry& emojiField() { return emoji_; }
    Gtk::Entry& profileNameField() { return profileName_; }
    Gtk::DropDown& profilePicker() { return profile_; }
    Gtk::Button& colorSwatch(SpaceColor color);
    Gtk::Label& reloadNote() { return note_; }
    Gtk::Button& cancelButton() { return cancel_; }
    Gtk::Button& confirmButton() { return confirm_; }

private:
    void buildForm();
    void buildButtons();
    // Shows the fields, note, ring and confirm state the form now calls for.
    void refresh();
    void confirm();

    SpaceEditorForm form_;
    std::vector<Profile> profiles_;
    std::function<void(const SpaceEditorResult&)> save_;
    std::function<void()> cancelAction_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 16};
    Gtk::Label title_;
    Gtk::Grid grid_;
    Gtk::Entry name_;
    Gtk::Entry emoji_;
    Gtk::Box swatches_{Gtk::Orientation::HORIZONTAL, 6};
    std::vector<Gtk::Button*> swatchButtons_;
    Gtk::DropDown profile_;
    Gtk::Label profileNameLabel_;
    Gtk::Entry profileName_;
    Gtk::Label note_;
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Button cancel_;
    Gtk::Button confirm_;
    bool settingEmoji_ = false;
    Glib::RefPtr<Gtk::CssProvider> style_;
    Glib::RefPtr<Gdk::Display> display_;
};

}  // namespace korvalin

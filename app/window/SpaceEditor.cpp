/*
 * Builds a modal form whose fields write each edit straight into `form_`, after which `refresh`
 * updates what depends on it: the ringed swatch, the profile name row, the reload note and the
 * confirm button. The constructor makes the fields, then the buttons, and calls `refresh` last
 * because that touches all of them. Confirming passes the form's result to `save_`, while Cancel,
 * Escape and closing the window run `cancelAction_`. The two buttons and Escape do not hide the
 * window themselves; that is left to the callbacks.
 */
#include "window/SpaceEditor.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/stringlist.h>

#include "common/AccessibleText.h"
#include "common/NamedDropDown.h"
#include "sidebar/ArrowKeys.h"
#include "sidebar/SidebarStyle.h"

namespace korvalin {

namespace {

constexpr const char* newProfileTitle = "New Profile…";

std::string editorStyleSheet() {
    std::string css = R"(
button.space-swatch { min-width: 18px; min-height: 18px; padding: 0; border-radius: 9px; border: none;
                      box-shadow: none; margin: 5px 0; }
button.space-swatch.chosen { outline: 2px solid @theme_fg_color; outline-offset: 3px; }
button.space-swatch:focus-visible { outline: 2px solid @accent_color; outline-offset: 3px; }
.space-editor-note { font-size: smaller; }
)";
    // One background rule for each colour, matched by the class that `buildForm` puts on its
    // swatch: "blue" gives `button.space-swatch.space-blue`.
    for (SpaceColor color : spaceColorAllCases)
        css += "button.space-swatch.space-" + std::string(rawValue(color)) + " { background: " + spaceColorHex(color) +
               "; }\n";
    return css;
}

// "Blue" for blue: the raw value with its first letter upper-cased.
std::string colorTitle(SpaceColor color) {
    std::string title(rawValue(color));
    // ASCII arithmetic, 'b' - 'a' + 'A' = 'B', so the raw value has to start with a lower-case
    // ASCII letter.
    if (!title.empty()) title[0] = static_cast<char>(title[0] - 'a' + 'A');
    return title;
}

Gtk::Label* fieldLabel(const char* text) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(1);
    return label;
}

}  // namespace

SpaceEditor::SpaceEditor(SpaceEditorForm form, std::vector<Profile> profiles,
                         std::function<void(const SpaceEditorResult&)> save, std::function<void()> cancel)
    : form_(std::move(form)),
      profiles_(std::move(profiles)),
      save_(std::move(save)),
      cancelAction_(std::move(cancel)),
      display_(Gdk::Display::get_default()) {
    style_ = Gtk::CssProvider::create();
    style_->load_from_data(editorStyleSheet());
    // The rules apply to the whole display, not just this window, which is why the selectors use
    // class names of their own and the destructor has to take the provider off again.
    if (display_)
        Gtk::StyleContext::add_provider_for_display(display_, style_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    set_title(form_.title());
    set_modal(true);
    set_resizable(false);
    set_default_size(width, -1);
    set_hide_on_close(true);
    content_.set_margin(20);
    // The 20 pixel margins on both sides come out of the width: 340 - 40 leaves 300 for the
    // content.
    content_.set_size_request(width - 40, -1);
    // The title once, in a header bar of our own as Settings and About have,
    // not under the window manager's title bar.
    title_.set_text(form_.title());
    title_.add_css_class("title");
    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    header->set_title_widget(title_);
    set_titlebar(*header);
    buildForm();
    buildButtons();
    set_child(content_);

    // Closing the window any way but the buttons counts as Cancel.
    signal_close_request().connect(
        [this] {
            // Connected ahead of the default handler, so a window the user closes is still visible
            // here, while one already hidden does not cancel again. Returning false lets the
            // default handler go on to hide it.
            if (get_visible() && cancelAction_) cancelAction_();
            return false;
        },
        false);
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
            // The controller runs in the default bubble phase, so a focused widget that handles
            // Escape itself gets it first.
            if (keyval != GDK_KEY_Escape) return false;
            if (cancelAction_) cancelAction_();
            return true;
        },
        false);
    add_controller(keys);
    refresh();
}

SpaceEditor::~SpaceEditor() {
    // The display outlives the editor; without this, each editor opened would leave another
    // provider on it.
    if (display_) Gtk::StyleContext::remove_provider_for_display(display_, style_);
}

void SpaceEditor::buildForm() {
    grid_.set_row_spacing(8);
    grid_.set_column_spacing(10);
    // Filled in before the handler is connected: a change now would run `refresh` while
    // `swatchButtons_` is still empty, and `colorSwatch` would throw.
    name_.set_text(form_.name);
    name_.set_hexpand(true);
    // Return in the field presses the window's default widget, which `buildButtons` sets to
    // `confirm_`.
    name_.set_activates_default(true);
    name_.signal_changed().connect([this] {
        form_.name = name_.get_text();
        refresh();
    });
    emoji_.set_text(form_.emoji);
    emoji_.set_placeholder_text("Optional");
    emoji_.set_activates_default(true);
    emoji_.signal_changed().connect([this] {
        // The `set_text` below emits the same signal; the flag keeps that nested call from
        // filtering the text again and refreshing midway.
        if (settingEmoji_) return;
        std::string typed = emoji_.get_text();
        form_.emoji = SpaceEditorForm::emojiField(typed);
        // Text the form accepts unchanged is not written back, so the cursor stays where the user
        // is typing.
        if (form_.emoji != typed) {
            settingEmoji_ = true;
            emoji_.set_text(form_.emoji);
            // Replacing the text loses the cursor's place; -1 puts it at the end.
            emoji_.set_position(-1);
            settingEmoji_ = false;
        }
        refresh();
    });
    for (SpaceColor color : spaceColorAllCases) {
        auto* swatch = Gtk::make_managed<Gtk::Button>();
        swatch->add_css_class("space-swatch");
        swatch->add_css_class("space-" + std::string(rawValue(color)));
        swatch->set_tooltip_text(colorTitle(color));
        // One choice of nine, read by its colour's name.
        setAccessibleRole(*swatch, GTK_ACCESSIBLE_ROLE_RADIO);
        setAccessibleLabel(*swatch, colorTitle(color));
        swatch->set_valign(Gtk::Align::CENTER);
        swatch->signal_clicked().connect([this, color] {
            form_.color = color;
            refresh();
        });
        swatches_.append(*swatch);
        // The box owns the buttons and these are plain pointers to them. Their order has to match
        // the colours' enum values, because `colorSwatch` uses the value as an index.
        swatchButtons_.push_back(swatch);
    }
    // One Tab stop, the chosen colour, where the arrows choose the one beside
    // it, round the ends, as in any group of radio buttons.
    auto keys = Gtk::EventControllerKey::create();
    // Capture sees the arrows before the focused swatch and GTK's own focus movement do.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType state) {
            std::optional<Gtk::DirectionType> direction = arrowDirection(key, state);
            if (!direction) return false;
            const int step =
                direction == Gtk::DirectionType::LEFT || direction == Gtk::DirectionType::UP ? -1 : 1;
            const int count = static_cast<int>(spaceColorAllCases.size());
            // Adding `count` keeps the remainder from going negative. With nine colours, a step
            // back from 0 gives (0 - 1 + 9) % 9 = 8, and a step on from 8 gives (8 + 1 + 9) % 9 =
            // 0.
            form_.color =
                spaceColorAllCases[static_cast<std::size_t>((static_cast<int>(form_.color) + step + count) % count)];
            // Has to come before the focus moves: the newly chosen swatch only becomes focusable
            // here.
            refresh();
            colorSwatch(form_.color).grab_focus();
            return true;
        },
        false);
    swatches_.add_controller(keys);

    std::vector<Glib::ustring> titles;
    for (const Profile& profile : profiles_) titles.push_back(profile.name);
    titles.push_back(newProfileTitle);
    profile_.set_model(Gtk::StringList::create(titles));
    // Starts on the "New Profile…" entry, which follows the last Profile: with three Profiles it
    // is index 3. It stays selected when the form's ID is empty or matches none of them.
    guint selected = static_cast<guint>(profiles_.size());
    for (std::size_t index = 0; index < profiles_.size(); ++index)
        if (form_.profileID == profiles_[index].id) selected = static_cast<guint>(index);
    profile_.set_selected(selected);
    profile_.property_selected().signal_changed().connect([this] {
        guint index = profile_.get_selected();
        // An index past the Profiles, be it "New Profile…" or GTK's value for no selection, clears
        // the ID.
        form_.profileID = index < profiles_.size() ? std::optional(profiles_[index].id) : std::nullopt;
        refresh();
    });
    profileName_.set_text(form_.newProfileName);
    profileName_.set_activates_default(true);
    profileName_.signal_changed().connect([this] {
        form_.newProfileName = profileName_.get_text();
        refresh();
    });
    profileNameLabel_.set_text("Profile name");
    profileNameLabel_.set_xalign(1);
    note_.set_text("Its Tabs reload with the other Profile's logins and website data.");
    note_.set_wrap(true);
    note_.set_xalign(0);
    note_.set_max_width_chars(36);
    note_.add_css_class("dim-label");
    note_.add_css_class("space-editor-note");

    // Each field is read by the label beside it.
    setAccessibleLabel(name_, "Name");
    setAccessibleLabel(emoji_, "Emoji");
    setAccessibleRole(swatches_, GTK_ACCESSIBLE_ROLE_RADIO_GROUP);
    setAccessibleLabel(swatches_, "Colour");
    nameDropDown(profile_, "Profile");
    setAccessibleLabel(profileName_, "Profile name");
    grid_.attach(*fieldLabel("Name"), 0, 0);
    grid_.attach(name_, 1, 0);
    grid_.attach(*fieldLabel("Emoji"), 0, 1);
    grid_.attach(emoji_, 1, 1);
    grid_.attach(*fieldLabel("Colour"), 0, 2);
    grid_.attach(swatches_, 1, 2);
    grid_.attach(*fieldLabel("Profile"), 0, 3);
    grid_.attach(profile_, 1, 3);
    grid_.attach(profileNameLabel_, 0, 4);
    grid_.attach(profileName_, 1, 4);
    grid_.attach(note_, 1, 5);
    content_.append(grid_);
}

void SpaceEditor::buildButtons() {
    auto* space = Gtk::make_managed<Gtk::Box>();
    // An empty box that takes up the spare width and so pushes both buttons to the end of the row.
    space->set_hexpand(true);
    cancel_.set_label("Cancel");
    cancel_.signal_clicked().connect([this] {
        if (cancelAction_) cancelAction_();
    });
    confirm_.set_label(form_.confirmTitle());
    confirm_.add_css_class("suggested-action");
    confirm_.signal_clicked().connect(sigc::mem_fun(*this, &SpaceEditor::confirm));
    buttons_.set_valign(Gtk::Align::CENTER);
    buttons_.append(*space);
    buttons_.append(cancel_);
    buttons_.append(confirm_);
    content_.append(buttons_);
    set_default_widget(confirm_);
}

Gtk::Button& SpaceEditor::colorSwatch(SpaceColor color) {
    // `at` throws for a colour whose button has not been made yet.
    return *swatchButtons_.at(static_cast<std::size_t>(color));
}

void SpaceEditor::refresh() {
    for (SpaceColor color : spaceColorAllCases) {
        setStyleClass(colorSwatch(color), "chosen", form_.color == color);
        setAccessibleChecked(colorSwatch(color), form_.color == color);
        // Leaves the row a single Tab stop; the other swatches can still be clicked.
        colorSwatch(color).set_focusable(form_.color == color);
    }
    profileNameLabel_.set_visible(form_.showsProfileName());
    profileName_.set_visible(form_.showsProfileName());
    note_.set_visible(form_.showsReloadNote());
    confirm_.set_sensitive(form_.canConfirm());
}

void SpaceEditor::confirm() {
    // Checks the form again rather than relying on the button being insensitive, so an incomplete
    // form does not reach `save_`.
    if (form_.canConfirm() && save_) save_(form_.result());
}

}  // namespace korvalin

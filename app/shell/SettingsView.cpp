/*
 * Builds one preferences window and keeps its rows in step with the store, the downloads and the
 * default-browser status. Each build method makes a group and draws it once through the matching
 * show method; the constructor then connects the change signals, which call the same show methods
 * again. What the user picks goes the other way, through the choices object, the default-browser
 * object or the delete callback. Moving a picker from code raises the same signal as a user's
 * pick, so a shared flag tells the two apart.
 */
#include "shell/SettingsView.h"

#include <adwaita.h>
#include <giomm/file.h>
#include <giomm/fileinfo.h>
#include <gtkmm/box.h>
#include <gtkmm/stringlist.h>

#include <utility>

#include "base/FileURL.h"
#include "common/AccessibleText.h"
#include "common/ModalAlert.h"
#include "common/NamedDropDown.h"
#include "downloads/Downloads.h"
#include "shell/DefaultBrowser.h"
#include "shell/SettingsRules.h"
#include "store/Browser.h"

namespace korvalin {

namespace {

// Searches depth first, testing the root before its children, and gives the first widget of the
// type or one derived from it; null when there is none. It looks into the toolkit's own inner
// widgets, so callers must cope with null.
GtkWidget* firstOfType(GtkWidget* root, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = firstOfType(child, type)) return found;
    return nullptr;
}

// The description may be null, which leaves the group without one. The page holds the group, so
// the returned pointer is only borrowed.
AdwPreferencesGroup* addGroup(AdwPreferencesPage* page, const char* title, const char* description) {
    GtkWidget* group = adw_preferences_group_new();
    adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(group), title);
    if (description) adw_preferences_group_set_description(ADW_PREFERENCES_GROUP(group), description);
    adw_preferences_page_add(page, ADW_PREFERENCES_GROUP(group));
    // The group keeps its rows in a list of its own, which a reader would
    // otherwise name after its class: it is named after the group's title.
    if (GtkWidget* list = firstOfType(group, GTK_TYPE_LIST_BOX)) setAccessibleLabel(*Glib::wrap(list), title);
    return ADW_PREFERENCES_GROUP(group);
}

GtkWidget* addRow(AdwPreferencesGroup* group, const std::string& title, std::initializer_list<Gtk::Widget*> suffixes) {
    GtkWidget* row = adw_action_row_new();
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title.c_str());
    for (Gtk::Widget* suffix : suffixes) {
        suffix->set_valign(Gtk::Align::CENTER);
        adw_action_row_add_suffix(ADW_ACTION_ROW(row), suffix->gobj());
    }
    adw_preferences_group_add(group, row);
    return row;
}

// An empty string and one that cannot be read as an icon end the same way: the image is cleared
// and hidden, so it takes no room in the row.
void setIcon(Gtk::Image& image, const std::string& serialized) {
    Glib::RefPtr<Gio::Icon> icon;
    if (!serialized.empty()) {
        try {
            icon = Gio::Icon::create(serialized);
        } catch (const Glib::Error&) {
        }
    }
    if (icon) {
        image.set(icon);
    } else {
        image.clear();
    }
    image.set_visible(static_cast<bool>(icon));
}

// Labels are added in table order, so a position in the picker is also an index into the table.
// Setting the model can move the selection, which is why the pickers are filled before their
// handlers are connected.
void fillPicker(Gtk::DropDown& picker, const std::vector<double>& table, DurationFormatter::Units units) {
    std::vector<Glib::ustring> labels;
    for (const std::string& label : SettingsRules::labels(table, units)) labels.emplace_back(label);
    picker.set_model(Gtk::StringList::create(labels));
}

// The toolkit keeps its window buttons out of the Tab order; in a window that
// has nothing else to close it with but Escape, the keyboard reaches them too.
void letTabReachWindowButtons(GtkWidget* widget) {
    if (GTK_IS_WINDOW_CONTROLS(widget)) {
        // The container needs this as well as its buttons: in GTK a widget that cannot take focus
        // keeps it from its descendants too.
        gtk_widget_set_can_focus(widget, true);
        for (GtkWidget* button = gtk_widget_get_first_child(widget); button;
             button = gtk_widget_get_next_sibling(button))
            gtk_widget_set_can_focus(button, true);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        letTabReachWindowButtons(child);
}

// With search turned off the window still holds its search field, out of
// sight but told to a screen reader as an unnamed entry: it goes altogether.
void removeSearchField(GtkWidget* widget) {
    if (GTK_IS_SEARCH_ENTRY(widget)) {
        // The entry remains in the widget tree, since the window made it and still owns it; it is
        // made invisible and separately marked hidden for assistive tools.
        gtk_widget_set_visible(widget, false);
        gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
        return;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        removeSearchField(child);
}

}  // namespace

// The references are kept, not copied, so the store, downloads, default browser and preferences
// must outlive this view.
SettingsView::SettingsView(Browser& browser, Downloads& downloads, DefaultBrowser& defaultBrowser,
                           UserDefaults& defaults, DeleteProfile deleteProfile)
    : browser_(browser),
      downloads_(downloads),
      defaultBrowser_(defaultBrowser),
      choices_(browser, downloads, defaults),
      deleteProfile_(std::move(deleteProfile)) {
    GtkWidget* preferences = adw_preferences_window_new();
    window_ = Glib::wrap(GTK_WINDOW(preferences));
    closedPopovers_ = std::make_unique<ClosedPopoverSurfaces>(*window_);
    window_->set_title("Settings");
    window_->set_default_size(width, 780);
    window_->set_resizable(false);
    // Closing must not destroy the window: the members point at its rows, and present shows the
    // same window again.
    window_->set_hide_on_close(true);
    // The buttons are made as the window is shown.
    window_->signal_map().connect([this] { letTabReachWindowButtons(GTK_WIDGET(window_->gobj())); });
    adw_preferences_window_set_search_enabled(ADW_PREFERENCES_WINDOW(preferences), FALSE);
    removeSearchField(preferences);
    GtkWidget* page = adw_preferences_page_new();
    // With one page the switcher between pages never shows, but it stays in
    // the accessibility tree, named after the page.
    adw_preferences_page_set_title(ADW_PREFERENCES_PAGE(page), "Settings");
    adw_preferences_window_add(ADW_PREFERENCES_WINDOW(preferences), ADW_PREFERENCES_PAGE(page));
    buildDefaultBrowser(ADW_PREFERENCES_PAGE(page));
    buildTabs(ADW_PREFERENCES_PAGE(page));
    buildDownloads(ADW_PREFERENCES_PAGE(page));
    buildProfiles(ADW_PREFERENCES_PAGE(page));

    // The show methods use rows the build methods create, so the signals are connected only after
    // those have run. The connections are kept because the handlers capture this object and have
    // to be cut when it goes.
    observations_.push_back(defaultBrowser_.changed.connect([this] { showDefaultBrowser(); }));
    observations_.push_back(browser_.changed.connect([this](BrowserField field) {
        // A change of state redraws both parts, as it can alter which Spaces use a Profile and
        // which Space is active. The archive period has no field of its own here; it is refreshed
        // along with the delays.
        if (field == BrowserField::profiles || field == BrowserField::state) showProfiles();
        if (field == BrowserField::state || field == BrowserField::unloadDelay || field == BrowserField::reminderDelay)
            showChoices();
    }));
    observations_.push_back(downloads_.changed.connect([this](Downloads::Field field) {
        if (field == Downloads::Field::chosenFolder) showDownloadsFolder();
    }));
}

SettingsView::~SettingsView() {
    // Cut first, so that no change signal can redraw rows while they are being taken down.
    for (sigc::connection& observation : observations_) observation.disconnect();
    // A chooser may still be waiting for an answer, and its response handler captures this object.
    if (folderChooser_) folderChooser_->hide();
    // It was built on the window, so it is released while the window still exists.
    closedPopovers_.reset();
    // GTK holds the window it made; destroying it lets go of the wrapper too.
    gtk_window_destroy(window_->gobj());
}

void SettingsView::present() {
    // A folder chosen earlier may have gone since; the row says where downloads go now.
    showDownloadsFolder();
    window_->present();
}

void SettingsView::buildDefaultBrowser(AdwPreferencesPage* page) {
    AdwPreferencesGroup* group = addGroup(page, "Default Browser", nullptr);
    GtkWidget* row = adw_action_row_new();
    defaultBrowserRow_ = ADW_ACTION_ROW(row);
    defaultBrowserIcon_.set_pixel_size(16);
    adw_action_row_add_prefix(ADW_ACTION_ROW(row), GTK_WIDGET(defaultBrowserIcon_.gobj()));
    makeDefault_.set_valign(Gtk::Align::CENTER);
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), GTK_WIDGET(makeDefault_.gobj()));
    adw_preferences_group_add(group, row);
    // The sentence is the row's title, kept in a label so it can change.
    defaultBrowserText_.set_xalign(0);
    adw_action_row_add_prefix(ADW_ACTION_ROW(row), GTK_WIDGET(defaultBrowserText_.gobj()));
    // The click draws nothing itself. The button's state, the sentence and any failure text follow
    // when the default-browser object signals a change.
    makeDefault_.signal_clicked().connect([this] { defaultBrowser_.makeDefault(); });
    // Not the row's subtitle: beside the sentence and the button that left a
    // narrow column, where a file name broke in the middle.
    for (Gtk::Label* label : {&defaultBrowserFailureText_, &defaultBrowserAdvice_}) {
        label->set_xalign(0);
        label->set_wrap(true);
        label->set_wrap_mode(Pango::WrapMode::WORD);
        defaultBrowserFailure_.append(*label);
    }
    defaultBrowserFailureText_.add_css_class("error");
    defaultBrowserAdvice_.add_css_class("dim-label");
    defaultBrowserFailure_.set_margin_top(10);
    // A child that is not a preferences row is placed by the group below its list, which gives the
    // failure text the full width.
    adw_preferences_group_add(group, GTK_WIDGET(defaultBrowserFailure_.gobj()));
    // Comes last, because it fills the row and labels set up above.
    showDefaultBrowser();
}

// The order matters: fill the pickers, show the current values, and only then listen for picks.
// Connected earlier, the first selections would arrive as if the user had made them.
void SettingsView::buildTabs(AdwPreferencesPage* page) {
    AdwPreferencesGroup* group =
        addGroup(page, "Tabs",
                 "Tabs playing media or using the camera or microphone are never unloaded or archived. "
                 "The archive period applies to the current Space.");
    using Units = DurationFormatter::Units;
    fillPicker(unloadDelay_, SettingsRules::unloadDelays(), Units::hoursAndMinutes);
    fillPicker(reminderDelay_, SettingsRules::reminderDelays(), Units::hoursAndMinutes);
    fillPicker(archivePeriod_, SettingsRules::archivePeriods(), Units::daysAndHours);
    addRow(group, "Unload hidden Tabs after", {&unloadDelay_});
    addRow(group, "Remind me of a Tab after", {&reminderDelay_});
    addRow(group, "Archive hidden Unpinned Tabs after", {&archivePeriod_});
    nameDropDown(unloadDelay_, "Unload hidden Tabs after");
    nameDropDown(reminderDelay_, "Remind me of a Tab after");
    nameDropDown(archivePeriod_, "Archive hidden Unpinned Tabs after");
    showChoices();
    const auto onPick = [this](Gtk::DropDown& picker, void (SettingsChoices::*choose)(std::size_t)) {
        // The handler outlives this function, but the reference it holds is to a picker that is a
        // member of the view, so it remains valid.
        picker.property_selected().signal_changed().connect([this, &picker, choose] {
            // The signal also fires when code moves the selection, and when nothing is selected,
            // as for a value outside the table. Neither is a choice to store.
            if (showing_ || picker.get_selected() == GTK_INVALID_LIST_POSITION) return;
            (choices_.*choose)(picker.get_selected());
        });
    };
    onPick(unloadDelay_, &SettingsChoices::chooseUnloadDelay);
    onPick(reminderDelay_, &SettingsChoices::chooseReminderDelay);
    onPick(archivePeriod_, &SettingsChoices::chooseArchivePeriod);
}

void SettingsView::buildDownloads(AdwPreferencesPage* page) {
    AdwPreferencesGroup* group =
        addGroup(page, "Downloads", "If the folder is gone, such as on a drive unplugged, downloads go to Downloads.");
    folderIcon_.set_pixel_size(16);
    // The row takes a single suffix, so the icon, name and button share this box. They are
    // members, which lets a later change of folder rewrite them in place.
    auto* folder = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    folder->append(folderIcon_);
    folder->append(folderName_);
    folder->append(chooseFolder_);
    chooseFolder_.set_valign(Gtk::Align::CENTER);
    addRow(group, "Save downloads to", {folder});
    chooseFolder_.signal_clicked().connect([this] { chooseDownloadsFolder(); });
    showDownloadsFolder();
}

void SettingsView::buildProfiles(AdwPreferencesPage* page) {
    // The group has to be stored before the rows are drawn, since showProfiles adds them to it.
    profilesGroup_ = addGroup(page, "Profiles",
                              "Create a Profile in a Space's editor. A Profile can be deleted once no Space uses it.");
    showProfiles();
}

void SettingsView::showDefaultBrowser() {
    const DefaultBrowser::Status& status = defaultBrowser_.status();
    const auto* other = std::get_if<DefaultBrowser::Other>(&status);
    // Only another application brings an icon; for the remaining statuses the empty string hides
    // the image.
    setIcon(defaultBrowserIcon_, other ? other->app.icon : std::string());
    defaultBrowserText_.set_text(SettingsRules::defaultBrowserText(status));
    // The sentence stands where the row's title would, so it names the row.
    setAccessibleLabel(*Glib::wrap(GTK_WIDGET(defaultBrowserRow_)), defaultBrowserText_.get_text());
    makeDefault_.set_visible(SettingsRules::offersMakeDefault(status));
    // Greyed out while a switch is under way, so a second click cannot start another.
    makeDefault_.set_sensitive(!defaultBrowser_.isMakingDefault());
    // A switch that failed says why, under the row, until the next one.
    const std::optional<std::string>& failure = defaultBrowser_.failure();
    defaultBrowserFailure_.set_visible(failure.has_value());
    defaultBrowserFailureText_.set_text(failure ? SettingsRules::makeDefaultFailureText(*failure) : "");
    defaultBrowserAdvice_.set_text(failure ? SettingsRules::makeDefaultAdvice(*failure) : "");
}

// No entry becomes GTK's invalid position, which leaves the picker showing no selection: an unload
// delay of 1800 selects position 2, one of 1000 selects nothing. An unchanged position is not set
// again.
void SettingsView::pick(Gtk::DropDown& picker, std::optional<std::size_t> entry) {
    const guint position = entry ? static_cast<guint>(*entry) : GTK_INVALID_LIST_POSITION;
    if (picker.get_selected() != position) picker.set_selected(position);
}

void SettingsView::showChoices() {
    // The selection signal runs inside set_selected, so the flag covers exactly these three calls
    // and can be dropped straight after them. Without it, switching to a Space with another
    // archive period would reach the choosing code as a pick.
    showing_ = true;
    pick(unloadDelay_, choices_.unloadDelayChoice());
    pick(reminderDelay_, choices_.reminderDelayChoice());
    pick(archivePeriod_, choices_.archivePeriodChoice());
    showing_ = false;
}

void SettingsView::showDownloadsFolder() {
    const std::filesystem::path path = filePath(downloads_.folder()).value_or(std::filesystem::path());
    // A fallback taken from the path alone, such as "Music" for a path ending in /Music. The
    // display name replaces it only if the folder can be queried.
    std::string name = path.filename().string();
    Glib::RefPtr<Gio::Icon> icon;
    try {
        auto info = Gio::File::create_for_path(path.string())
                        ->query_info(G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME "," G_FILE_ATTRIBUTE_STANDARD_ICON);
        name = info->get_display_name();
        icon = info->get_icon();
    } catch (const Glib::Error&) {
        // A folder that is not made yet still has its name; it gets the plain folder icon.
    }
    if (icon) {
        folderIcon_.set(icon);
    } else {
        folderIcon_.set_from_icon_name("folder");
    }
    folderName_.set_text(name);
}

void SettingsView::showProfiles() {
    // The store's state changes with every tab; the rows are made again only when what they say changed.
    std::vector<ProfileRowContent> rows;
    // Everything a row shows is gathered before any widget is touched, so the comparison below
    // covers name, caption and whether deletion is allowed. Anything new shown in a row must join
    // this content, or its changes will not be drawn.
    for (const Profile& profile : browser_.profiles())
        rows.push_back({profile, SettingsRules::profileCaption(profile, browser_.spaces(profile.id)),
                        browser_.canDeleteProfile(profile.id)});
    if (!profileRows_.empty() && rows == shownProfiles_) return;
    shownProfiles_ = rows;
    // The group owns the rows and these pointers are borrowed. A removed row may be destroyed at
    // once, so the list is emptied before new rows are added.
    for (GtkWidget* row : profileRows_) adw_preferences_group_remove(profilesGroup_, row);
    profileRows_.clear();
    for (const ProfileRowContent& content : rows) {
        GtkWidget* row = adw_action_row_new();
        // A name is plain text: with markup on, a Profile called "R&D" would be parsed as faulty
        // markup. It is turned off before the title is set.
        adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
        adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), content.profile.name.c_str());
        adw_action_row_set_subtitle(ADW_ACTION_ROW(row), content.caption.c_str());
        if (!content.profile.isDefault) {
            // The default Profile is never deleted, so it has no button at all.
            auto* remove = Gtk::make_managed<Gtk::Button>("Delete…");
            remove->set_valign(Gtk::Align::CENTER);
            remove->set_sensitive(content.canDelete);
            remove->set_tooltip_text(SettingsRules::deleteTooltip(content.canDelete));
            // The id is captured by value, because the content it comes from is gone once this
            // function returns.
            remove->signal_clicked().connect([this, id = content.profile.id] { confirmDeletion(id); });
            adw_action_row_add_suffix(ADW_ACTION_ROW(row), GTK_WIDGET(remove->gobj()));
        }
        adw_preferences_group_add(profilesGroup_, row);
        profileRows_.push_back(row);
    }
}

void SettingsView::confirmDeletion(const UUID& profileID) {
    // Takes a copy, as the rows may be made again while the alert waits, and the id passed in may
    // belong to the handler of a row that is then gone. After the alert only the copy is used. A
    // Profile that no longer exists ends the call without asking.
    std::optional<Profile> profile = browser_.profile(profileID);
    if (!profile) return;
    // 0 is the alert's first button, "Delete Profile"; any other answer keeps the Profile.
    if (runModalAlert(SettingsRules::deleteAlert(*profile), window_) != 0) return;
    deleteProfile_(profile->id);
}

void SettingsView::chooseDownloadsFolder() {
    // GTK does not keep a native chooser alive by itself, so the member holds it until the user
    // answers.
    folderChooser_ = Gtk::FileChooserNative::create("Save Downloads To", *window_,
                                                    Gtk::FileChooser::Action::SELECT_FOLDER, "Choose", "Cancel");
    folderChooser_->set_modal(true);
    folderChooser_->set_create_folders(true);
    if (auto path = filePath(downloads_.folder())) {
        try {
            folderChooser_->set_current_folder(Gio::File::create_for_path(path->string()));
        } catch (const Glib::Error&) {
            // A folder that is gone: the chooser opens where it likes.
        }
    }
    folderChooser_->signal_response().connect([this](int response) {
        // Empties the member while a local reference keeps the chooser alive through this handler;
        // it is let go on every way out, including a cancel.
        Glib::RefPtr<Gtk::FileChooserNative> chooser = std::exchange(folderChooser_, nullptr);
        if (response != static_cast<int>(Gtk::ResponseType::ACCEPT)) return;
        Glib::RefPtr<Gio::File> folder = chooser->get_file();
        // A folder without a local path, such as some network locations, leaves the setting as it
        // was.
        if (!folder || folder->get_path().empty()) return;
        // The row is not updated here; it is redrawn when the downloads object signals that its
        // chosen folder changed.
        choices_.chooseDownloadsFolder(fileURL(folder->get_path()));
    });
    // Returns without waiting, so the answer arrives later through the response handler connected
    // above.
    folderChooser_->show();
}

}  // namespace korvalin

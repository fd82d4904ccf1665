/*
 * Keeps a row of icons in step with the store's Spaces and turns clicks, menu choices and drops on
 * them into store calls. A change of the store's state requests pendingUpdate_, which runs
 * update(); that first matches the number of icons to the number of Spaces, then tells each icon
 * which Space it stands for. Deletions, and moves that need consent, go through an alert whose
 * callback makes the store call.
 */
#include "sidebar/SpaceSwitcher.h"

#include <gtkmm/window.h>

#include "common/AccessibleText.h"
#include "common/ModalAlert.h"
#include "platform/UserDefaults.h"
#include "sidebar/SpaceAlerts.h"
#include "sidebar/SpaceIcon.h"
#include "sidebar/Symbols.h"
#include "store/Browser.h"

namespace korvalin {

SpaceSwitcher::SpaceSwitcher(Browser& browser, EditSpace editSpace, Preferences preferences)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 2),
      browser_(browser),
      editSpace_(std::move(editSpace)),
      preferences_(std::move(preferences)) {
    add_css_class("space-switcher");
    icons_.set_hexpand(true);
    icons_.set_halign(Gtk::Align::START);
    append(icons_);
    newSpace_.set_icon_name(symbols::newSpace);
    newSpace_.set_has_frame(false);
    newSpace_.set_size_request(26, 24);
    setHelpAndLabel(newSpace_, "New Space (Ctrl+Alt+N)");
    newSpace_.add_css_class("dim-label");
    newSpace_.add_css_class("space-button");
    newSpace_.signal_clicked().connect([this] {
        if (editSpace_) editSpace_(std::nullopt);
    });
    append(newSpace_);
    storeChanged_ = browser_.changed.connect([this](BrowserField field) {
        if (field == BrowserField::state) pendingUpdate_.request();
    });
    update();
}

SpaceSwitcher::~SpaceSwitcher() {
    // The handler captures this switcher, so the connection must not outlast it.
    storeChanged_.disconnect();
}

SpaceIcon* SpaceSwitcher::icon(const UUID& spaceID) const {
    auto found = iconsByID_.find(spaceID);
    return found == iconsByID_.end() ? nullptr : found->second;
}

void SpaceSwitcher::update() {
    // This run does the work of a request still waiting, so that request is dropped.
    pendingUpdate_.cancel();
    const std::vector<Space>& spaces = browser_.spaces();
    // Icons are kept in place and only retold their Space, so a hovered or
    // targeted icon keeps its state while the list stays the same length.
    while (shown_.size() > spaces.size()) {
        icons_.remove(*shown_.back());
        shown_.pop_back();
    }
    while (shown_.size() < spaces.size()) {
        std::size_t position = shown_.size();
        // An icon's actions hold its position, not its Space, because update() may give the same
        // icon another Space later. The Space is looked up when the action runs; if the list has
        // since become too short, the result is nullopt and nothing happens.
        auto spaceAt = [this, position]() -> std::optional<Space> {
            const std::vector<Space>& now = browser_.spaces();
            return position < now.size() ? std::optional(now[position]) : std::nullopt;
        };
        SpaceIcon::Actions actions{
            [this, spaceAt] {
                if (auto space = spaceAt()) browser_.switchToSpace(space->id);
            },
            [this, spaceAt] {
                if (auto space = spaceAt(); space && editSpace_) editSpace_(space->id);
            },
            [this, spaceAt] {
                if (auto space = spaceAt()) confirmDeletion(*space);
            },
            [this, spaceAt](const UUID& itemID) {
                if (auto space = spaceAt()) move(itemID, *space);
            },
        };
        auto* icon = Gtk::make_managed<SpaceIcon>(std::move(actions));
        icons_.append(*icon);
        shown_.push_back(icon);
    }
    // Rebuilt in full because kept icons can change Spaces: when A goes from A, B, C, the third
    // icon is removed and the first two now stand for B and C.
    iconsByID_.clear();
    const UUID& active = browser_.activeSpace().id;
    for (std::size_t position = 0; position < spaces.size(); ++position) {
        // Deleting is enabled only while another Space would remain.
        shown_[position]->update(spaces[position], position, spaces[position].id == active, spaces.size() > 1);
        iconsByID_[spaces[position].id] = shown_[position];
    }
}

Gtk::Window* SpaceSwitcher::window() {
    return dynamic_cast<Gtk::Window*>(get_root());
}

void SpaceSwitcher::move(const UUID& itemID, const Space& to) {
    UserDefaults* preferences = preferences_ ? preferences_() : nullptr;
    // Without preferences the answer stays unknown, so a move to another Profile asks again each
    // time.
    std::optional<bool> confirmed = preferences ? preferences->boolValue(confirmedMoveAcrossProfilesKey) : std::nullopt;
    if (!SpaceAlerts::moveNeedsConfirmation(to, browser_.activeSpace(), confirmed)) {
        browser_.moveItemToSpace(itemID, to.id);
        return;
    }
    std::optional<Profile> profile = browser_.profile(to.profileID);
    // The answer acts on the store and the preferences, which outlive this
    // switcher (a peek's sidebar may be gone by then).
    presentAlert(SpaceAlerts::moveAlert(to, profile ? profile->name : ""), window(),
                 [&browser = browser_, preferences, itemID, target = to.id](int answer) {
                     // Answers are button indexes: 0 is "Move", and any other leaves the item and
                     // the preference as they were.
                     if (answer != 0) return;
                     if (preferences) preferences->setBool(confirmedMoveAcrossProfilesKey, true);
                     browser.moveItemToSpace(itemID, target);
                 });
}

void SpaceSwitcher::confirmDeletion(const Space& space) {
    // The id is copied because the Space passed in is a local of the icon's action and ends with
    // it.
    presentAlert(SpaceAlerts::deleteAlert(space), window(), [&browser = browser_, id = space.id](int answer) {
        if (answer == 0) browser.deleteSpace(id);
    });
}

}  // namespace korvalin

/*
 * Builds the texts of the delete and move alerts from a Space and decides whether a move has to
 * ask first; nothing here shows an alert or keeps state.
 */
#include "sidebar/SpaceAlerts.h"

namespace korvalin {

std::string SpaceAlerts::deletionMessage(const Space& space) {
    const std::string archived = "Its Unpinned Tabs move to the Archive.";
    if (space.pinnedItems.empty()) return archived;
    std::string message = "These Pinned Tabs will be discarded:\n";
    bool first = true;
    for (const SidebarItem& item : space.pinnedItems) {
        // The break goes before an item rather than after it, so the last title is followed only
        // by the blank line that sets off the archive sentence.
        if (!first) message += "\n";
        first = false;
        message += "• " + item.title();
    }
    return message + "\n\n" + archived;
}

AlertText SpaceAlerts::deleteAlert(const Space& space) {
    return AlertText{"Delete “" + space.name + "”?", deletionMessage(space), {"Delete Space", "Cancel"}, 0};
}

AlertText SpaceAlerts::moveAlert(const Space& target, const std::string& profileName) {
    return AlertText{"Move to “" + target.name + "”?",
                     "“" + target.name + "” uses the Profile “" + profileName +
                         "”, so the Tab reloads there with that Profile's logins and website data. You may need to "
                         "log in again.",
                     {"Move", "Cancel"}};
}

bool SpaceAlerts::moveNeedsConfirmation(const Space& target, const Space& active, std::optional<bool> confirmed) {
    // A missing answer counts as false, so both ask when the Profiles differ.
    return target.profileID != active.profileID && !confirmed.value_or(false);
}

}  // namespace korvalin

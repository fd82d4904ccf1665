/*
 * Resolves toolbar action values through three levels held in one object: a tab's own set, the
 * global set and the defaults taken from the manifest by the constructor. Writers get one level by
 * reference from values() and fill its optionals; resolved() then picks the first level that is
 * set, field by field, so a tab can override its title and still follow the global icon.
 */
#include "extensions/engine/ActionState.h"

#include <vector>

namespace korvalin {

ActionState::ActionState(const ExtensionManifest::Action& defaults) {
    defaults_.title = defaults.title.value_or("");
    defaults_.popup = defaults.popup.value_or("");
    if (!defaults.icons.empty()) defaults_.icon = Icon{defaults.icons, false};
}

namespace {

template <class T>
T pick(const std::optional<T>& tab, const std::optional<T>& global, const std::optional<T>& fallback, T last) {
    if (tab) return *tab;
    if (global) return *global;
    if (fallback) return *fallback;
    return last;
}

}  // namespace

ActionState::Resolved ActionState::resolved(std::optional<int> tab) const {
    static const Values none;
    // A tab without an entry reads from an empty set, so a lookup adds nothing to tabs_.
    const Values* own = &none;
    if (tab) {
        auto found = tabs_.find(*tab);
        if (found != tabs_.end()) own = &found->second;
    }
    Resolved result;
    result.title = pick(own->title, global_.title, defaults_.title, std::string());
    result.badgeText = pick(own->badgeText, global_.badgeText, defaults_.badgeText, std::string());
    result.popup = pick(own->popup, global_.popup, defaults_.popup, std::string());
    result.enabled = pick(own->enabled, global_.enabled, defaults_.enabled, true);
    result.icon = pick(own->icon, global_.icon, defaults_.icon, Icon{});
    // The colour already in `result`, its member initializer, serves as the last resort.
    result.badgeBackgroundColor =
        pick(own->badgeBackgroundColor, global_.badgeBackgroundColor, defaults_.badgeBackgroundColor, result.badgeBackgroundColor);
    result.badgeTextColor =
        pick(own->badgeTextColor, global_.badgeTextColor, defaults_.badgeTextColor, result.badgeTextColor);
    return result;
}

// Asking for an unknown tab creates its empty entry, and the reference dies with forgetTab.
ActionState::Values& ActionState::values(std::optional<int> tab) { return tab ? tabs_[*tab] : global_; }

void ActionState::forgetTab(int tab) { tabs_.erase(tab); }

std::vector<ActionState::Icon> ActionState::iconsInUse() const {
    std::vector<Icon> icons;
    for (const auto* values : {&defaults_, &global_})
        if (values->icon) icons.push_back(*values->icon);
    for (const auto& [tab, values] : tabs_)
        if (values.icon) icons.push_back(*values.icon);
    return icons;
}

std::optional<int> ActionState::bestSize(const Icon& icon, int size) {
    if (icon.sources.empty()) return std::nullopt;
    // Sources are ordered by size: the first at least `size` large, else the largest.
    auto found = icon.sources.lower_bound(size);
    // With sources 16 and 32, a size of 20 finds 32, while 48 finds none and gets 32.
    if (found == icon.sources.end()) return icon.sources.rbegin()->first;
    // A source for any size (0) is taken only when no sized one exists.
    if (found->first == 0 && icon.sources.size() > 1) ++found;
    return found->first;
}

}  // namespace korvalin

/*
 * Takes a snapshot of the store for the page area, so that two snapshots can be compared to see
 * whether anything it follows has changed.
 */
#include "web/PageAreaValue.h"

#include "store/Browser.h"

namespace korvalin {

PageAreaValue PageAreaValue::of(const Browser& browser) {
    PageAreaValue value;
    // With no visible item the layout stays empty.
    if (auto item = browser.visibleItem()) {
        if (const Split* split = item->asSplit()) {
            value.layout = split->layout;
        } else {
            value.layout = SplitLayout::tab(item->id());
        }
    }
    if (auto tab = browser.focusedTab()) value.focused = tab->id;
    value.loaded = browser.loadedTabIDs();
    value.profileID = browser.activeSpace().profileID;
    value.favorites = browser.favoritesStayingLoaded();
    return value;
}

}  // namespace korvalin

// The sidebar's drop zones beyond its rows: the Favorites grid and the end of
// each section.

#include "sidebar/FavoritesGrid.h"
#include "sidebar/ItemDrop.h"
#include "sidebar/SectionEnd.h"
#include "sidebar/SidebarStyle.h"
#include "sidebar/SidebarView.h"
#include "store/Browser.h"

namespace korvalin {

void SidebarView::buildDropZones() {
    favoritesGrid_ = Gtk::make_managed<FavoritesGrid>(
        browser_, [this](const UUID& tabID) { showTab(tabID); }, [this](const UUID& tabID) { resetToHome_(tabID); },
        favicons_);
    favorites_.append(*favoritesGrid_);
    auto moveToEnd = [this](SidebarSection section) {
        return [this, section](const UUID& id) { browser_.moveItem(id, section, std::nullopt); };
    };
    pinnedEnd_ = Gtk::make_managed<SectionEnd>(SidebarSection::pinned, moveToEnd(SidebarSection::pinned));
    unpinnedEnd_ = Gtk::make_managed<SectionEnd>(SidebarSection::unpinned, moveToEnd(SidebarSection::unpinned));
    pinnedSectionEnd_.append(*pinnedEnd_);
    unpinnedSectionEnd_.append(*unpinnedEnd_);
    // The room below a short list belongs to the unpinned end, down to the bottom bar.
    attachItemDropDestination(belowList_, moveToEnd(SidebarSection::unpinned),
                              [this](bool targeted) { setStyleClass(belowList_, "drop-target", targeted); });
}

void SidebarView::updateDropZones() {
    // A Private Window has neither Favorites nor a pinned section.
    if (browser_.isPrivate()) return;
    favoritesGrid_->update();
    pinnedEnd_->setShowsPinHint(browser_.activeSpace().pinnedTabs().empty());
}

void SidebarView::showTab(const UUID& tabID) {
    picks_.clear();
    browser_.showTab(tabID);
    scheduleUpdate();
}

}  // namespace korvalin

#include "window/CommandBarContext.h"

#include <variant>

#include "store/Browser.h"

namespace korvalin {

namespace {

// New panes always go to the right of the pane the bar was opened beside.
constexpr SplitEdge newPaneEdge = SplitEdge::right;

template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

}  // namespace

void CommandBarContext::open(const CommandBarPick& pick, Browser& browser, const LoadInTab& loadInTab) const {
    std::visit(Overloaded{
                   [&](const CommandBarTarget& target) { go(target.destination(), browser, loadInTab); },
                   [&](const HistoryEntry& entry) { go(entry.url, browser, loadInTab); },
                   [&](const Tab& tab) {
                       if (paneID && browser.splitTab(tab.id, newPaneEdge, *paneID)) return;
                       browser.showTab(tab.id);
                   },
                   [&](const ArchivedItem& archived) { browser.restoreArchivedItem(archived.id()); },
               },
               pick.value);
}

void CommandBarContext::go(const URL& to, Browser& browser, const LoadInTab& loadInTab) const {
    // A tab closed while its bar was open gets a new tab instead.
    if (tabID) {
        if (auto tab = browser.tab(*tabID)) {
            loadInTab(*tab, to);
            return;
        }
    }
    if (paneID && browser.openTabInSplit(to, newPaneEdge, *paneID)) return;
    browser.openTab(to);
}

}  // namespace korvalin

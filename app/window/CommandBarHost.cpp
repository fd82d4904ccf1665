/*
 * Keeps at most one Command Bar on the window's overlay and hands its pick to the context it was
 * opened with. The three ways to open a bar differ only in the tab or pane they give to present. A
 * bar taken away leaves the overlay at once but is destroyed in a later idle turn, because its own
 * handlers usually ask for the removal.
 */
#include "window/CommandBarHost.h"

#include <utility>

#include "platform/FaviconLoader.h"
#include "store/Browser.h"
#include "web/WebViewCache.h"

namespace korvalin {

CommandBarHost::CommandBarHost(Gtk::Overlay& overlay, Browser& browser, WebViewCache& cache,
                               std::shared_ptr<FaviconLoader> favicons)
    : CommandBarHost(
          overlay, browser,
          [&cache](const Tab& tab, const URL& url) {
              // Makes the tab's view when it has none yet, then loads the chosen address.
              cache.webView(tab);
              cache.navigateLoadedPage(tab.id, url);
          },
          std::move(favicons)) {}

CommandBarHost::CommandBarHost(Gtk::Overlay& overlay, Browser& browser, CommandBarContext::LoadInTab loadInTab,
                               std::shared_ptr<FaviconLoader> favicons)
    : overlay_(overlay), browser_(browser), loadInTab_(std::move(loadInTab)), favicons_(std::move(favicons)) {}

CommandBarHost::~CommandBarHost() {
    // The idle callback captures this host, so it must not fire after destruction; bars still
    // waiting are freed with their list.
    freeRemoved_.disconnect();
    if (commandBar_) overlay_.remove_overlay(*commandBar_);
}

void CommandBarHost::showCommandBar() {
    present(browser_.focusedTab(), std::nullopt);
}

void CommandBarHost::newTab() {
    present(std::nullopt, std::nullopt);
}

void CommandBarHost::splitWithNewTab() {
    if (auto focused = browser_.focusedTab()) present(std::nullopt, focused->id);
}

void CommandBarHost::present(const std::optional<Tab>& forTab, const std::optional<UUID>& besidePane) {
    // A bar replaced here goes without didClose, as the new bar follows directly.
    remove();
    CommandBarContext context{forTab ? std::optional<UUID>(forTab->id) : std::nullopt, besidePane};
    std::string initialText = forTab ? forTab->url.absoluteString() : std::string();
    // The handlers belong to this bar alone: a bar that was replaced meanwhile is
    // gone, and its handlers with it.
    commandBar_ = std::make_unique<CommandBarView>(
        browser_, std::move(initialText),
        [this, context](const CommandBarPick& pick) {
            // The bar leaves before the pick is carried out, yet stays alive in the removed list,
            // and with it this handler and its context. didClose comes last, so focus is placed
            // after the pick has acted.
            remove();
            context.open(pick, browser_, loadInTab_);
            if (didClose) didClose();
        },
        [this] {
            remove();
            if (didClose) didClose();
        },
        favicons_);
    overlay_.add_overlay(*commandBar_);
}

void CommandBarHost::dismiss() {
    remove();
}

void CommandBarHost::addBelowCommandBar(Gtk::Widget& layer) {
    if (commandBar_) {
        // Overlay layers are drawn and hit in child order.
        layer.insert_before(overlay_, *commandBar_);
    } else {
        overlay_.add_overlay(layer);
    }
}

void CommandBarHost::remove() {
    if (!commandBar_) return;
    overlay_.remove_overlay(*commandBar_);
    removed_.push_back(std::move(commandBar_));
    // Bars removed before the idle turn share one callback; returning false ends it, and the next
    // removal connects a new one.
    if (!freeRemoved_.connected())
        freeRemoved_ = Glib::signal_idle().connect([this] {
            removed_.clear();
            return false;
        });
}

}  // namespace korvalin

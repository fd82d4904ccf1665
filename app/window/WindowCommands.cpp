/*
 * Registers the window's actions and two keys, and routes each to the store, the page, the command
 * bar or the Space editor. Handlers look up the focused tab, visible item or finder when they run,
 * so one registration serves whatever is in front at that moment. The names are added without a
 * prefix and reached as "win." plus the name, so menus and shortcuts depend on their spelling. The
 * handlers capture this object and nothing here removes them, so it must live as long as the
 * window can activate them.
 */
#include "window/WindowCommands.h"

#include <gtkmm/shortcutcontroller.h>
#include <webkit/webkit.h>

#include "common/MenuValidation.h"
#include "store/Browser.h"
#include "web/PageFinder.h"
#include "web/WebContentViewController.h"
#include "web/WebViewCache.h"
#include "window/CommandBarHost.h"
#include "window/EditCommand.h"
#include "window/PagePrintDialog.h"
#include "window/SpaceEditorSheet.h"
#include "window/SpaceNavigation.h"

namespace korvalin {

WindowCommands::WindowCommands(Gtk::ApplicationWindow& window, Browser& browser, WebViewCache& cache,
                               WebContentViewController& webContent, CommandBarHost& commandBar,
                               SpaceEditorSheet& spaceEditor, std::function<void()> showMainMenu)
    : window_(window),
      browser_(browser),
      cache_(cache),
      webContent_(webContent),
      commandBar_(commandBar),
      spaceEditor_(spaceEditor),
      showMainMenu_(std::move(showMainMenu)) {
    installMainMenuKey();
    installTabCommands();
    installPageCommands();
    installWindowCommands();
    installSpaceCommands();
}

void WindowCommands::installMainMenuKey() {
    // F10 opens an application's main menu on this desktop; seen before the page, which has no use for it.
    auto mainMenuKey = Gtk::ShortcutController::create();
    // The capture phase runs from the window down to the focused widget; in the bubble phase a
    // focused web view could take the key first.
    mainMenuKey->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The empty modifier set matches F10 alone, so Shift+F10 stays free for context menus.
    mainMenuKey->add_shortcut(
        Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_F10, Gdk::ModifierType{}),
                              Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                  showMainMenu_();
                                  // True marks the key as handled, so it travels no further.
                                  return true;
                              })));
    window_.add_controller(mainMenuKey);

    // The engine opens its emoji chooser on Ctrl+., which is Stop here: the
    // window's key wins, also while there is nothing to stop.
    auto stopKey = Gtk::ShortcutController::create();
    stopKey->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    stopKey->add_shortcut(
        Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_period, Gdk::ModifierType::CONTROL_MASK),
                              Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                  // Going through the action keeps one path for the key and the
                                  // menu. The action is added later in the constructor, which is
                                  // fine because the name is looked up at the key press.
                                  window_.activate_action("win.stop-loading");
                                  // True even when no tab is focused; false would let the key go
                                  // on to the engine.
                                  return true;
                              })));
    window_.add_controller(stopKey);
}

void WindowCommands::installTabCommands() {
    window_.add_action("new-tab", [this] { commandBar_.newTab(); });
    window_.add_action("show-command-bar", [this] { commandBar_.showCommandBar(); });
    window_.add_action("split-with-new-tab", [this] { commandBar_.splitWithNewTab(); });
    // Tab commands take the focused tab, which is one pane of a split, and do nothing when there
    // is none.
    window_.add_action("close-tab", [this] {
        if (auto tab = browser_.focusedTab()) browser_.closeTab(tab->id);
    });
    window_.add_action("restore-last-archived-item", [this] { browser_.restoreLastArchivedItem(); });
    // A split is pinned or unpinned as a whole.
    window_.add_action("toggle-pinned", [this] {
        if (auto item = browser_.visibleItem()) browser_.togglePinned(item->id());
    });
    window_.add_action("toggle-reminder", [this] {
        if (auto tab = browser_.focusedTab()) browser_.toggleReminder(tab->id);
    });
    window_.add_action("copy-url", [this] {
        if (auto tab = browser_.focusedTab()) window_.get_clipboard()->set_text(tab->url.absoluteString());
    });
    // The visible item may be a single tab, so it is checked for being a split before its ID is
    // used.
    window_.add_action("unsplit", [this] {
        auto item = browser_.visibleItem();
        if (item && item->asSplit()) browser_.unsplit(item->id());
    });
    // The answer of focusPane() is dropped: unlike the sideways moves in showNeighbourSpace(), no
    // change of Space follows when there is no such pane.
    window_.add_action("focus-pane-above", [this] { browser_.focusPane(SplitEdge::top); });
    window_.add_action("focus-pane-below", [this] { browser_.focusPane(SplitEdge::bottom); });
}

void WindowCommands::installPageCommands() {
    // Page commands act on the focused tab's web view and do nothing without one.
    auto onPage = [this](void (*command)(WebKitWebView*)) {
        // The inner lambda copies the function pointer, since the parameter is gone once onPage
        // returns. The plain pointer type lets WebKit's C functions be passed as they are.
        return [this, command] {
            if (auto tab = browser_.focusedTab()) command(cache_.webView(*tab).get());
        };
    };
    window_.add_action("go-back", onPage(webkit_web_view_go_back));
    window_.add_action("go-forward", onPage(webkit_web_view_go_forward));
    window_.add_action("reload", onPage(webkit_web_view_reload));
    window_.add_action("stop-loading", onPage(webkit_web_view_stop_loading));
    // Printing also needs the window as the dialog's parent, so it does not fit the one-argument
    // onPage.
    window_.add_action("print-page", [this] {
        if (auto tab = browser_.focusedTab())
            presentPagePrintDialog(cache_.webView(*tab).get(), GTK_WINDOW(window_.gobj()));
    });

    // The lambdas passed below capture nothing, which is what lets them convert to this function
    // pointer. A command with no focused finder is dropped.
    auto onFinder = [this](void (*command)(PageFinder&)) {
        return [this, command] {
            if (PageFinder* finder = webContent_.focusedFinder()) command(*finder);
        };
    };
    window_.add_action("show-find-bar", onFinder([](PageFinder& finder) { finder.show(); }));
    // The argument asks for the backwards direction: false goes to the next match, true to the
    // previous one.
    window_.add_action("find-next", onFinder([](PageFinder& finder) { finder.find(false); }));
    window_.add_action("find-previous", onFinder([](PageFinder& finder) { finder.find(true); }));
    window_.add_action("use-selection-for-find", onFinder([](PageFinder& finder) { finder.useSelection(); }));

    // Zoom is stored per site; the cache applies it to every view of that site.
    auto onZoom = [this](void (Browser::*command)(const UUID&)) {
        return [this, command] {
            if (auto tab = browser_.focusedTab()) {
                (browser_.*command)(tab->id);
                // The store must change first: this call passes no zoom value, so the views can
                // only pick up what is already stored.
                cache_.applyPageZoom();
            }
        };
    };
    window_.add_action("zoom-in", onZoom(&Browser::zoomIn));
    window_.add_action("zoom-out", onZoom(&Browser::zoomOut));
    window_.add_action("reset-zoom", onZoom(&Browser::resetZoom));

    // Edit commands go to the window rather than to a tab, so they are not tied to a page being
    // focused.
    auto onFocused = [this](EditCommand command) { return [this, command] { forwardEditCommand(window_, command); }; };
    window_.add_action("undo", onFocused(EditCommand::undo));
    window_.add_action("redo", onFocused(EditCommand::redo));
    window_.add_action("cut", onFocused(EditCommand::cut));
    window_.add_action("copy", onFocused(EditCommand::copy));
    window_.add_action("paste", onFocused(EditCommand::paste));
    window_.add_action("select-all", onFocused(EditCommand::selectAll));
}

void WindowCommands::installWindowCommands() {
    // close() is a request, like the title bar's button, so a close-request handler can still
    // refuse it.
    window_.add_action("close-window", [this] { window_.close(); });
    window_.add_action("minimize", [this] { window_.minimize(); });
    window_.add_action("toggle-maximized", [this] {
        // The state is read from the window each time and not remembered here, since the desktop
        // can change it too.
        if (window_.is_maximized()) {
            window_.unmaximize();
        } else {
            window_.maximize();
        }
    });
    window_.add_action("toggle-full-screen", [this] {
        if (window_.is_fullscreen()) {
            window_.unfullscreen();
        } else {
            window_.fullscreen();
        }
    });
}

void WindowCommands::installSpaceCommands() {
    // No ID asks the editor for a new Space.
    window_.add_action("new-space", [this] { spaceEditor_.present(std::nullopt); });
    window_.add_action("show-next-space", [this] { showNeighbourSpace(browser_, 1); });
    window_.add_action("show-previous-space", [this] { showNeighbourSpace(browser_, -1); });
    // The target is the Space's index; the state marks the active one.
    auto switchToSpace =
        Gio::SimpleAction::create("switch-to-space", Glib::VARIANT_TYPE_INT32, Glib::Variant<int>::create(-1));
    switchToSpace->signal_activate().connect([this](const Glib::VariantBase& target) {
        // The cast throws on another type; the int32 parameter type declared above keeps such
        // targets out.
        int tag = Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(target).get();
        // The tag becomes an index into spaces() only when spaceItem() answers with an item;
        // otherwise the command does nothing.
        if (auto item = MenuValidation::spaceItem(browser_, tag))
            browser_.switchToSpace(browser_.spaces()[static_cast<std::size_t>(item->tag)].id);
    });
    window_.add_action(switchToSpace);
}

}  // namespace korvalin

/*
 * Gathers the style sheets that separate parts of the interface define into one list; another
 * part's sheet is included only once it is added here.
 */
#include "shell/ApplicationStyleSheets.h"

#include "sidebar/SidebarStyle.h"
#include "web/WebContentViewController.h"
#include "window/BrowserWindowController.h"
#include "window/CommandBarView.h"

namespace korvalin {

std::vector<NamedStyleSheet> applicationStyleSheets() {
    return {
        {"window", BrowserWindowController::styleSheet()},
        {"panes", WebContentViewController::styleSheet()},
        {"sidebar", sidebarStyleSheet()},
        {"command bar", CommandBarView::styleSheet()},
    };
}

}  // namespace korvalin

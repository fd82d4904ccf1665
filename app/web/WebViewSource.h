#pragma once

#include <gtk/gtk.h>
#include <sigc++/signal.h>

#include <set>
#include <vector>

#include "base/UUID.h"
#include "common/GObjectRef.h"
#include "model/Tab.h"

namespace korvalin {

// What the page area and the window ask of the window's web views: the view
// of a tab, which views to discard and which to keep running while hidden.
class WebViewSource {
public:
    virtual ~WebViewSource() = default;
    // Discards every view whose tab is not in the set.
    virtual void discardAll(const std::set<UUID>& except) = 0;
    // These tabs' views keep running while hidden; the others no longer do.
    virtual void keepRunning(const std::vector<Tab>& tabs) = 0;
    // The tab's view, made and loading when it has none; the caller owns the
    // reference it gets (a view the source does not cache lives only by it).
    virtual GObjectRef<GtkWidget> webView(const Tab& tab) = 0;

    // Emitted after a tab got a new view in place of the one it showed.
    sigc::signal<void(const UUID& tabID)> viewReplaced;
};

}  // namespace korvalin

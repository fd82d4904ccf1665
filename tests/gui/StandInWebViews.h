/*
 * Gives each tab one label showing its address, made on the first request and handed out again
 * until discarded. The request count and the latest list of tabs to keep running are recorded for
 * tests to read.
 */
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <set>
#include <vector>

#include "web/WebViewSource.h"

namespace korvalin::guitest {

// Plain labels in place of web views, one per tab, kept until discarded.
class StandInWebViews : public WebViewSource {
public:
    ~StandInWebViews() override {
        for (auto& [id, view] : views) g_object_unref(view);
    }
    void discardAll(const std::set<UUID>& except) override {
        for (auto it = views.begin(); it != views.end();) {
            if (except.contains(it->first)) {
                ++it;
                continue;
            }
            // A parent holds its own reference, so dropping only the map's would leave the label
            // in the window.
            if (gtk_widget_get_parent(it->second)) gtk_widget_unparent(it->second);
            g_object_unref(it->second);
            it = views.erase(it);
        }
    }
    void keepRunning(const std::vector<Tab>& tabs) override { keptRunning = tabs; }
    GObjectRef<GtkWidget> webView(const Tab& tab) override {
        auto& view = views[tab.id];
        // Sinking the floating reference makes the map an owner.
        if (!view) view = GTK_WIDGET(g_object_ref_sink(gtk_label_new(tab.url.absoluteString().c_str())));
        ++requests;
        return GObjectRef<GtkWidget>::retain(view);
    }

    std::map<UUID, GtkWidget*> views;
    std::vector<Tab> keptRunning;
    int requests = 0;
};

}  // namespace korvalin::guitest

#pragma once

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include <memory>

#include "common/GObjectRef.h"
#include "common/SignalConnection.h"
#include "web/FindBar.h"
#include "web/PageFinder.h"

namespace korvalin {

// One shown tab: its web view inside a margin, with the focus outline of a
// split, and its own find state and find bar in the top-right corner.
class PaneView : public Gtk::Widget {
public:
    // Holds the web view and takes it out of the pane that showed it before. A web view
    // that is no WebKit view (a stand-in) gets a finder without a page.
    PaneView(GtkWidget* webView, int inset);
    ~PaneView() override;

    GtkWidget* webView() const { return webView_.get(); }
    PageFinder& finder() { return *finder_; }
    bool isOutlined() const { return isOutlined_; }
    void setOutlined(bool outlined);
    void updateStyle();
    // Whether a picked widget lies on the page or the find bar, not on the margin.
    bool shows(const Gtk::Widget& picked) const;

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    bool hostsWebView() const { return gtk_widget_get_parent(webView_.get()) == gobj(); }
    static void uriChanged(GObject*, GParamSpec*, gpointer self);
    static gboolean enteredFullscreen(GtkWidget*, gpointer self);
    static gboolean leftFullscreen(GtkWidget*, gpointer self);
    void setFullscreen(bool fullscreen);
    void showFindBar(bool shown);

    GObjectRef<GtkWidget> webView_;
    int inset_;
    std::unique_ptr<PageFinder> finder_;
    std::unique_ptr<FindBar> findBar_;
    bool isOutlined_ = false;
    bool isFullscreen_ = false;
    std::vector<SignalConnection> handlers_;
    sigc::connection finderChanged_;
};

}  // namespace korvalin

#pragma once

#include <webkit/webkit.h>

#include <gtkmm/box.h>

#include "common/GObjectRef.h"

namespace korvalin {

// Holds the popup's web view, which the manager owns, at the measured size.
// The view is let go when the page goes, so the engine can drop it.
class ExtensionPage : public Gtk::Box {
public:
    explicit ExtensionPage(WebKitWebView* view);
    ~ExtensionPage() override;
    ExtensionPage(const ExtensionPage&) = delete;
    ExtensionPage& operator=(const ExtensionPage&) = delete;

    WebKitWebView* view() const { return view_.get(); }
    void setSize(double width, double height);

private:
    GObjectRef<WebKitWebView> view_;
};

}  // namespace korvalin

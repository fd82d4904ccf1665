/*
 * Puts a web view into a box for as long as the page lives, sharing ownership through a counted
 * reference.
 */
#include "extensionviews/ExtensionPage.h"

#include <cmath>

namespace korvalin {

ExtensionPage::ExtensionPage(WebKitWebView* view) : view_(GObjectRef<WebKitWebView>::retain(view)) {
    GtkWidget* widget = GTK_WIDGET(view_.get());
    // A view still held by an earlier page leaves it first.
    if (GtkWidget* parent = gtk_widget_get_parent(widget); parent && GTK_IS_BOX(parent)) gtk_box_remove(GTK_BOX(parent), widget);
    gtk_box_append(GTK_BOX(gobj()), widget);
}

ExtensionPage::~ExtensionPage() {
    // A newer page may have taken the view over already; then it is no longer this one's to
    // remove.
    GtkWidget* widget = GTK_WIDGET(view_.get());
    if (gtk_widget_get_parent(widget) == GTK_WIDGET(gobj())) gtk_box_remove(GTK_BOX(gobj()), widget);
}

void ExtensionPage::setSize(double width, double height) {
    // Rounded to whole pixels, 320.5 becoming 321; the request is a minimum size.
    gtk_widget_set_size_request(GTK_WIDGET(view_.get()), static_cast<int>(std::lround(width)),
                                static_cast<int>(std::lround(height)));
}

}  // namespace korvalin

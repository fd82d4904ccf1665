#include "web/PageTabStops.h"

#include <gtkmm/widget.h>

#include <algorithm>
#include <deque>
#include <memory>

namespace korvalin {

namespace {

bool isInPage(GtkWidget* widget) {
    for (; widget; widget = gtk_widget_get_parent(widget))
        if (WEBKIT_IS_WEB_VIEW(widget)) return true;
    return false;
}

}  // namespace

void makePageOneTabStop(WebKitWebView* view) {
    GtkWidget* widget = GTK_WIDGET(view);
    gtk_widget_set_focusable(widget, true);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_TEXT_VIEW(child)) gtk_widget_set_focusable(child, false);
}

Glib::RefPtr<Gtk::EventControllerKey> makePageTabHandOff() {
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The Tab presses that went to a page, the same events the page hands back when it does not use them.
    // One handed back after the keys have been outside the page since is stale: the page gave the focus
    // away with it already, and the window must not move the focus on from where the user is now.
    struct Sent {
        std::unique_ptr<GdkEvent, decltype(&gdk_event_unref)> event;
        bool stale = false;
    };
    auto sentToPage = std::make_shared<std::deque<Sent>>();
    GtkEventController* controller = GTK_EVENT_CONTROLLER(keys->gobj());
    keys->signal_key_pressed().connect(
        [sentToPage, controller](guint key, guint, Gdk::ModifierType) {
            if (key != GDK_KEY_Tab && key != GDK_KEY_ISO_Left_Tab && key != GDK_KEY_KP_Tab) return false;
            GdkEvent* event = gtk_event_controller_get_current_event(controller);
            GtkWidget* root = gtk_event_controller_get_widget(controller);
            GtkWidget* focus = GTK_IS_ROOT(root) ? gtk_root_get_focus(GTK_ROOT(root)) : nullptr;
            if (!event) return false;
            auto sent = std::find_if(sentToPage->begin(), sentToPage->end(),
                                     [event](const Sent& each) { return each.event.get() == event; });
            if (sent != sentToPage->end()) {
                const bool stale = sent->stale;
                sentToPage->erase(sent);
                // The page moved the focus out already; a page that kept it lets the window move it.
                return stale || !isInPage(focus);
            }
            if (!isInPage(focus)) {
                for (Sent& each : *sentToPage) each.stale = true;
                return false;
            }
            sentToPage->push_back(Sent{{gdk_event_ref(event), &gdk_event_unref}});
            // A page that uses its Tab presses never hands them back.
            if (sentToPage->size() > 8) sentToPage->pop_front();
            return false;
        },
        false);
    return keys;
}

}  // namespace korvalin

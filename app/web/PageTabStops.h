#pragma once

#include <gtkmm/eventcontrollerkey.h>
#include <webkit/webkit.h>

namespace korvalin {

// Makes the page one stop of the window's Tab order: the view itself takes the
// focus, never the engine's hidden text helper inside it, which kept the keys
// with no ring and did nothing with them.
void makePageOneTabStop(WebKitWebView* view);

// The window's key controller that lets Tab leave a page once. Past its last
// element (or Shift+Tab before its first) the page moves the focus on itself
// and then hands the same Tab back to the window, which would move it once more.
Glib::RefPtr<Gtk::EventControllerKey> makePageTabHandOff();

}  // namespace korvalin

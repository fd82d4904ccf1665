#pragma once

#include <gtkmm/window.h>

#include <functional>

#include "base/Lifetime.h"

namespace korvalin {

// Every popover of one window gives the keys back as it closes: GTK hands them
// to the widget the popover hangs from, where Space or Return would only open
// it again. Once the popover has closed, keys left on that widget (or on
// nothing) go where `giveKeysBack` puts them. A popover inside another one
// that stays open leaves them to it, one whose owner placed them itself
// (PopoverKeys.h) keeps them there, and the engine's popovers over a page
// leave them in the page.
class KeysBackFromPopovers {
public:
    KeysBackFromPopovers(Gtk::Window& window, std::function<void()> giveKeysBack);
    ~KeysBackFromPopovers();
    KeysBackFromPopovers(const KeysBackFromPopovers&) = delete;
    KeysBackFromPopovers& operator=(const KeysBackFromPopovers&) = delete;

private:
    static gboolean closed(GSignalInvocationHint*, guint count, const GValue* values, gpointer self);
    void didClose(GtkWidget* popover);
    // Whether the keys stayed where the closed popover left them.
    bool keysLeftOn(GtkWidget* owner) const;

    GtkWindow* window_;
    std::function<void()> giveKeysBack_;
    // The signal exists once the class does, which may be before any popover.
    gpointer popoverClass_;
    guint signal_;
    gulong hook_;
    Lifetime lifetime_;
};

}  // namespace korvalin

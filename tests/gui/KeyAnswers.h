#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "gui/KeyPresses.h"
#include "gui/MainLoop.h"

namespace korvalin::guitest {

// How soon a window hears a key press while other work runs: a key controller
// of the window notes when each press arrives, the press goes through the X
// server (pressKey). Keeps the longest answer of all presses.
class KeyAnswers {
public:
    explicit KeyAnswers(GtkWindow* window) : window_(window) {
        auto controller = gtk_event_controller_key_new();
        // Before the focused widget: the window's own controller hears every key.
        gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
        g_signal_connect(controller, "key-pressed",
                         G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) {
                             auto self = static_cast<KeyAnswers*>(data);
                             if (keyval == GDK_KEY_F9) self->heard_ = std::chrono::steady_clock::now();
                             return FALSE;
                         }),
                         this);
        gtk_widget_add_controller(GTK_WIDGET(window), controller);
    }
    KeyAnswers(const KeyAnswers&) = delete;
    KeyAnswers& operator=(const KeyAnswers&) = delete;

    // Presses a key and waits for the window to hear it: how long that took, none when it never did.
    std::optional<std::chrono::milliseconds> press(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        heard_.reset();
        auto sent = std::chrono::steady_clock::now();
        if (!pressKey(window_, GDK_KEY_F9) || !runUntil([&] { return heard_.has_value(); }, timeout))
            return std::nullopt;
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(*heard_ - sent);
        longest_ = std::max(longest_, took);
        ++presses_;
        return took;
    }
    // Presses keys one after another until `done` holds (or a press goes unheard): whether every press was heard.
    template <typename Condition>
    bool pressWhile(Condition done, std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline || !press()) return false;
        }
        return true;
    }
    std::chrono::milliseconds longest() const { return longest_; }
    int presses() const { return presses_; }

private:
    GtkWindow* window_;
    std::optional<std::chrono::steady_clock::time_point> heard_;
    std::chrono::milliseconds longest_{0};
    int presses_ = 0;
};

}  // namespace korvalin::guitest

#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <iostream>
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
    std::chrono::milliseconds longest() const { return longest_; }
    int presses() const { return presses_; }

    // How the window answered while work went on.
    struct Answering {
        int heard = 0;                         // presses heard while the work still went on
        std::chrono::milliseconds longest{0};  // the longest answer, the last press's included
        std::chrono::milliseconds took{0};     // from the first press until the work was done
        // Whether the window answered throughout: it heard keys while the work went on, and
        // none waited half as long as the whole work took. Both sides are measured together,
        // so a busy machine slows them alike; one turn of the main loop that does all the
        // work at once shows as an answer as long as the work.
        bool throughout() const { return heard >= 3 && longest * 2 < took; }
    };
    // Presses keys one after another until `done` holds; none when a press went unheard.
    template <typename Condition>
    std::optional<Answering> answerWhile(Condition done,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
        Answering answering;
        const auto started = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::steady_clock::now() - started > timeout) return std::nullopt;
            auto took = press();
            if (!took) return std::nullopt;
            answering.longest = std::max(answering.longest, *took);
            if (!done()) ++answering.heard;
        }
        answering.took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        return answering;
    }

private:
    GtkWindow* window_;
    std::optional<std::chrono::steady_clock::time_point> heard_;
    std::chrono::milliseconds longest_{0};
    int presses_ = 0;
};

inline std::ostream& operator<<(std::ostream& out, const KeyAnswers::Answering& answering) {
    return out << answering.heard << " keys heard while the work went on, the longest answer "
               << answering.longest.count() << " ms, the work " << answering.took.count() << " ms";
}

}  // namespace korvalin::guitest

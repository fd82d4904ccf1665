#pragma once

#include <glib-object.h>

#include <utility>

namespace korvalin {

// Owns one handler of a GObject's signal and disconnects it when it goes, so
// a handler whose data is its owner never runs after the owner. It holds no
// reference: an object that is finalized first takes its handlers with it.
// It watches the object through a GWeakRef, which may be cleared at any time,
// also from the object's own weak notifications while it is disposed (a weak
// pointer ended there would leave the object writing into freed memory).
class SignalConnection {
public:
    SignalConnection() { g_weak_ref_init(&instance_, nullptr); }
    // Takes over the handler `g_signal_connect` returned for `instance`.
    SignalConnection(gpointer instance, gulong handler) : handler_(handler) { g_weak_ref_init(&instance_, instance); }
    SignalConnection(SignalConnection&& other) noexcept : SignalConnection() { take(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            take(other);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() {
        disconnect();
        g_weak_ref_clear(&instance_);
    }

    void disconnect() {
        if (gpointer instance = g_weak_ref_get(&instance_)) {
            if (g_signal_handler_is_connected(instance, handler_)) g_signal_handler_disconnect(instance, handler_);
            g_object_unref(instance);
        }
        g_weak_ref_set(&instance_, nullptr);
        handler_ = 0;
    }
    explicit operator bool() const { return handler_ != 0; }

private:
    void take(SignalConnection& other) {
        gpointer instance = g_weak_ref_get(&other.instance_);
        g_weak_ref_set(&instance_, instance);
        if (instance) g_object_unref(instance);
        g_weak_ref_set(&other.instance_, nullptr);
        handler_ = std::exchange(other.handler_, 0);
    }

    mutable GWeakRef instance_;
    gulong handler_ = 0;
};

}  // namespace korvalin

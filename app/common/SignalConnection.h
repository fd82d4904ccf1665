#pragma once

#include <glib-object.h>

#include <utility>

namespace korvalin {

// Owns one handler of a GObject's signal and disconnects it when it goes, so
// a handler whose data is its owner never runs after the owner. It holds no
// reference: an object that is finalized first takes its handlers with it.
class SignalConnection {
public:
    SignalConnection() = default;
    // Takes over the handler `g_signal_connect` returned for `instance`.
    SignalConnection(gpointer instance, gulong handler) : instance_(G_OBJECT(instance)), handler_(handler) { watch(); }
    SignalConnection(SignalConnection&& other) noexcept { take(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            take(other);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (!instance_) return;
        unwatch();
        if (g_signal_handler_is_connected(instance_, handler_)) g_signal_handler_disconnect(instance_, handler_);
        instance_ = nullptr;
        handler_ = 0;
    }
    explicit operator bool() const { return instance_ != nullptr; }

private:
    void watch() {
        if (instance_) g_object_add_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
    }
    void unwatch() {
        if (instance_) g_object_remove_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
    }
    void take(SignalConnection& other) {
        other.unwatch();
        instance_ = std::exchange(other.instance_, nullptr);
        handler_ = std::exchange(other.handler_, 0);
        watch();
    }

    GObject* instance_ = nullptr;
    gulong handler_ = 0;
};

}  // namespace korvalin

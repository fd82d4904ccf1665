#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace korvalin::guitest {

// Turns the default main context until the condition holds or the time is up;
// answers whether it held.
inline bool runUntil(const std::function<bool()>& condition,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

}  // namespace korvalin::guitest

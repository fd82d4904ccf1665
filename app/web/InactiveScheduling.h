#pragma once

#include <webkit/webkit.h>

namespace korvalin {

// How a hidden view is scheduled: as the engine does by default, kept
// running (`none`), or throttled again (`suspend`).
enum class InactiveSchedulingPolicy { standard, none, suspend };

// Applies the policy to one view's own settings: a view kept running gets
// its timers and animations at full pace while hidden; the others get the
// engine's throttling.
void applyInactiveSchedulingPolicy(WebKitSettings* settings, InactiveSchedulingPolicy policy);

}  // namespace korvalin

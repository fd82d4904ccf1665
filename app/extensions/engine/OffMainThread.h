#pragma once

#include <functional>

namespace korvalin {

// Runs `work` on a worker thread, then `then` on the main thread; what they hold
// is let go on the main thread after `then`. Only for work that touches nothing
// the main thread uses meanwhile.
void offMainThread(std::function<void()> work, std::function<void()> then);

}  // namespace korvalin

#pragma once

#include <functional>
#include <string>

#include "common/WebViewConfiguration.h"

namespace korvalin {

// Empties an extension origin's own website data (local storage, IndexedDB,
// caches): the engine lists no custom-scheme origins, so a hidden view of the
// extension opens `blankPage` and clears them by script. `done` runs once,
// whatever happens, the view is gone then.
void clearOriginData(const WebViewConfiguration& configuration, const std::string& blankPage,
                     std::function<void()> done);

}  // namespace korvalin

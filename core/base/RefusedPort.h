#pragma once

#include "base/URL.h"

namespace korvalin {

// Whether `url` names a network port that the engine never connects to (the
// web's list of ports of other protocols, such as mail or chat). The engine
// shows a blank page for such an address without reporting a failure.
bool usesRefusedPort(const URL& url);

}  // namespace korvalin

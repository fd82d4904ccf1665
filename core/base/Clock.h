#pragma once

#include <functional>

#include "base/Date.h"

namespace korvalin {

// Every rule that depends on time reads it through an injected clock.
using Clock = std::function<Date()>;

// The wall clock; the only place that reads it.
Clock systemClock();

}  // namespace korvalin

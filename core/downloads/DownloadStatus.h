#pragma once

#include <cstdint>
#include <string>

#include "downloads/Download.h"

namespace korvalin {

// A byte count as file sizes are written on this desktop ("1.0 MB").
std::string formattedByteCount(std::int64_t bytes);

// The status line of a download: its progress, its size and host once
// finished, or how it ended.
std::string downloadStatus(const Download& download);

}  // namespace korvalin

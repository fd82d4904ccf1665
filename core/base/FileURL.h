#pragma once

#include <filesystem>
#include <optional>

#include "base/URL.h"

namespace korvalin {

// The file: address of a local path (made absolute first), percent-encoded as GLib writes it.
URL fileURL(const std::filesystem::path& path);

// The local path a file: address names; absent for any other address.
std::optional<std::filesystem::path> filePath(const URL& url);

}  // namespace korvalin

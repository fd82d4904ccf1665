#pragma once

#include <functional>
#include <string>

namespace korvalin {

// Told about each stored row that could not be read and was left out of a load,
// so the caller can log it. The description names the table and the row's
// identifier when that much reads, never the row's contents.
using RowProblemHandler = std::function<void(const std::string& description)>;

}  // namespace korvalin

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvalin {

// The unread count that web mail and chat pages put in parentheses at the start
// of their title, optionally after one word: "(3) Inbox", "Inbox (1,234) - Mail".
// Absent when there is none, when it is 0, when it is written in digits other
// than ASCII 0-9, or when it does not fit a 64-bit signed integer.
std::optional<std::int64_t> unreadCount(std::string_view pageTitle);

}  // namespace korvalin

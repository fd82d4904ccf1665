#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/URL.h"
#include "base/UUID.h"

namespace korvalin {

using Blob = std::vector<std::uint8_t>;

// One SQL value, as bound to a statement or read from a row. The stored forms of
// our own types are fixed here so every table agrees on them: a UUID is a BLOB of
// its 16 bytes, a URL the TEXT of its absolute string, a Boolean INTEGER 0 or 1,
// an absent optional NULL.
class Value {
public:
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

    Value() = default;  // NULL
    Value(std::monostate) {}
    Value(std::nullopt_t) {}
    Value(std::nullptr_t) {}

    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T integer) : storage_(static_cast<std::int64_t>(integer)) {}
    Value(bool flag) : storage_(std::int64_t{flag ? 1 : 0}) {}
    Value(double real) : storage_(real) {}

    Value(std::string text) : storage_(std::move(text)) {}
    Value(std::string_view text) : storage_(std::string(text)) {}
    Value(const char* text) {
        if (text) storage_ = std::string(text);
    }
    Value(Blob blob) : storage_(std::move(blob)) {}

    Value(const UUID& id) : storage_(Blob(id.bytes.begin(), id.bytes.end())) {}
    Value(const URL& url) : storage_(url.absoluteString()) {}

    template <class T>
    Value(const std::optional<T>& value) {
        if (value) *this = Value(*value);
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }
    const Storage& storage() const { return storage_; }

    friend bool operator==(const Value&, const Value&) = default;

private:
    Storage storage_;
};

// Positional arguments of a statement, in the order of its parameters.
using Values = std::vector<Value>;

}  // namespace korvalin

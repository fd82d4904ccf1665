#pragma once

#include <string>
#include <variant>

#include "base/UUID.h"

namespace korvalin {

// The Space editor's choice of Profile: one that exists, or a new one by name.
struct ExistingProfile {
    UUID id{};
    friend bool operator==(const ExistingProfile&, const ExistingProfile&) = default;
};

struct NewProfile {
    std::string name{};
    friend bool operator==(const NewProfile&, const NewProfile&) = default;
};

using ProfileChoice = std::variant<ExistingProfile, NewProfile>;

}  // namespace korvalin

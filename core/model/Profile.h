#pragma once

#include <string>

#include "base/UUID.h"

namespace korvalin {

// A named set of website data, History, Archive, site permissions and favorites.
struct Profile {
    UUID id{};
    std::string name{};
    bool isDefault = false;  // a default Profile is never deleted

    friend bool operator==(const Profile&, const Profile&) = default;
};

}  // namespace korvalin

#pragma once

#include <map>

#include "base/UUID.h"
#include "storage/AppDatabase.h"
#include "storage/ProfileDatabase.h"

namespace korvalin {

// The databases a store writes to: the application's (Profiles, Spaces, tabs,
// extensions) and one per Profile (History, Archive, site settings). Kept
// apart from the store's header so that its users do not see them.
struct StoreDatabases {
    AppDatabase app;
    std::map<UUID, ProfileDatabase> profiles;
};

}  // namespace korvalin

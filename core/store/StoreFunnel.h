#pragma once

#include <exception>
#include <string>

#include "base/UUID.h"
#include "store/BrowserField.h"

namespace korvalin {

class AppDatabase;
class ProfileDatabase;

// What the parts of the store (its extension registry, site settings and
// search) reach of the store that owns them: its change funnel, which
// announces what changed once an operation ends, and its databases. The
// parts keep their own fields; the rest of the state stays the store's.
class StoreFunnel {
public:
    // Brackets a public operation (see Publication); the fields marked in
    // between are announced when the outermost operation ends.
    virtual void beginOperation() = 0;
    virtual void endOperation() = 0;
    virtual void markChanged(BrowserField field) = 0;

    // Every write to a database reports here, so the window can say while saving fails.
    virtual void didSave() = 0;
    virtual void didFailToSave(const std::string& what, const std::exception& error) = 0;

    virtual AppDatabase& appDatabase() = 0;
    // The open database of a Profile; throws when it has none.
    virtual const ProfileDatabase& profileDatabase(const UUID& profileID) const = 0;
    // False once the Profile is deleted (or while it is being made).
    virtual bool hasProfileDatabase(const UUID& profileID) const = 0;

protected:
    ~StoreFunnel() = default;
};

}  // namespace korvalin

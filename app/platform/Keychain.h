#pragma once

#include <string>

namespace korvalin {

// What looking up a stored secret found.
enum class KeychainLookup {
    readable,  // the item exists and can be read now
    missing,   // no such item (or no keyring to hold one)
    refused,   // the item exists but cannot be read without asking the user
};

// The user's keyring of generic passwords, reduced to what the start-up notice
// needs: whether an item can be read. The item's secret is never kept.
class Keychain {
public:
    virtual ~Keychain() = default;
    // With interaction off, nothing is shown to the user; with it on, the
    // system may ask for the keyring password.
    virtual KeychainLookup lookUp(const std::string& account, bool allowInteraction) = 0;
};

}  // namespace korvalin

#pragma once

#include <optional>
#include <string>

namespace korvalin {

// What looking up a stored secret found.
enum class KeychainLookup {
    readable,  // the item exists and can be read now
    missing,   // no such item (or no keyring to hold one)
    refused,   // the item exists but cannot be read without asking the user
};

// The user's keyring of generic passwords, found by their account: whether an
// item can be read, and copying one item's secret into a new item. Secrets
// pass through memory only; nothing here logs or keeps them.
class Keychain {
public:
    virtual ~Keychain() = default;
    // With interaction off, nothing is shown to the user; with it on, the
    // system may ask for the keyring password.
    virtual KeychainLookup lookUp(const std::string& account, bool allowInteraction) = 0;
    // The item's secret, asking the user when the keyring is locked; none,
    // with the reason in `failure`, when it cannot be read.
    virtual std::optional<std::string> readSecret(const std::string& account, std::string& failure) = 0;
    // Adds an item; the reason when that fails.
    virtual std::optional<std::string> addSecret(const std::string& account, const std::string& label,
                                                 const std::string& comment, const std::string& secret) = 0;
};

}  // namespace korvalin

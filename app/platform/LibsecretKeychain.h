#pragma once

#include "platform/Keychain.h"

namespace korvalin {

// The keyring of the freedesktop Secret Service, through libsecret.
class LibsecretKeychain : public Keychain {
public:
    KeychainLookup lookUp(const std::string& account, bool allowInteraction) override;
    std::optional<std::string> readSecret(const std::string& account, std::string& failure) override;
    std::optional<std::string> addSecret(const std::string& account, const std::string& label,
                                         const std::string& comment, const std::string& secret) override;
};

}  // namespace korvalin

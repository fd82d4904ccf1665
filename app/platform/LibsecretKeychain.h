#pragma once

#include "platform/Keychain.h"

namespace korvalin {

// The keyring of the freedesktop Secret Service, through libsecret.
class LibsecretKeychain : public Keychain {
public:
    KeychainLookup lookUp(const std::string& account, bool allowInteraction) override;
};

}  // namespace korvalin

#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/AlertText.h"

namespace korvalin {

class Keychain;

// Checks once at launch, before any window shows, whether the key that guards
// websites' stored encryption keys can be read without asking the user; when it
// cannot, explains the system's password prompt before letting it ask.
struct WebCryptoKeychainNotice {
    // Shows the alert and answers whether the user chose its first button.
    using AskToContinue = std::function<bool(const AlertText&)>;

    static const AlertText& alert();
    // The account under which the engine would keep the key.
    static std::string account();
    // The account of that key for the program with bundle identifier `bundleID`.
    static std::string accountFor(std::string_view bundleID);

    static void explainIfNeeded(Keychain& keychain, const AskToContinue& ask);
};

}  // namespace korvalin

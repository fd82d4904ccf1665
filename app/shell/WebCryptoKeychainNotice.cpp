#include "shell/WebCryptoKeychainNotice.h"

#include "base/Log.h"
#include "platform/Keychain.h"

namespace korvalin {

const AlertText& WebCryptoKeychainNotice::alert() {
    static const AlertText text{
        "Your system will ask for your keyring password",
        "Websites can store encryption keys in the browser. WebKit protects them with a key in your login keyring, "
        "and this build of Korvalin hasn't been allowed to use it yet.\n\n"
        "Enter your login password in the next dialog to unlock it.",
        {"Continue", "Not Now"}};
    return text;
}

std::string WebCryptoKeychainNotice::account() {
    return accountFor(bundleIdentifier);
}

std::string WebCryptoKeychainNotice::accountFor(std::string_view bundleID) {
    return "WebKit.WebCrypto.master+" + std::string(bundleID);
}

void WebCryptoKeychainNotice::explainIfNeeded(Keychain& keychain, const AskToContinue& ask) {
    // Found or not made yet: the engine can use it, or has nothing to protect.
    if (keychain.lookUp(account(), false) != KeychainLookup::refused) return;
    if (!ask(alert())) return;
    // Now the system shows its own prompt; whatever it answers, launching goes on.
    keychain.lookUp(account(), true);
}

}  // namespace korvalin

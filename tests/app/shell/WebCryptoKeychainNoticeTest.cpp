/*
 * Checks when the user is warned before a keychain lookup that may prompt. A fake keychain gives a
 * fixed answer and records its calls, while a callback stands in for the alert and returns the
 * user's reply. The first lookup forbids interaction; only a refusal leads to the alert, and only
 * a reply to continue leads to a second lookup that allows it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/Keychain.h"
#include "shell/WebCryptoKeychainNotice.h"

namespace korvalin {
namespace {

// Answers the first lookup as told and records every lookup.
class FakeKeychain : public Keychain {
public:
    explicit FakeKeychain(KeychainLookup answer) : answer_(answer) {}
    KeychainLookup lookUp(const std::string& account, bool allowInteraction) override {
        accounts.push_back(account);
        interactions.push_back(allowInteraction);
        // The answer stays the same on later lookups, so a refused key is still refused after the
        // user continues.
        return answer_;
    }
    std::optional<std::string> readSecret(const std::string&, std::string& failure) override {
        failure = "not asked for";
        return std::nullopt;
    }
    std::optional<std::string> addSecret(const std::string&, const std::string&, const std::string&,
                                         const std::string&) override {
        return "not asked for";
    }
    std::vector<std::string> accounts;
    std::vector<bool> interactions;

private:
    KeychainLookup answer_;
};

struct NoticeCase {
    KeychainLookup firstLookup;
    bool userContinues;
    bool alertShown;
    std::vector<bool> lookups;  // whether each lookup allowed interaction
};

TEST(WebCryptoKeychainNotice, AsksOnlyWhenTheKeyCannotBeReadWithoutTheUser) {
    // Readable and missing keys both end after one silent lookup. For them userContinues has no
    // effect, as the callback is not reached.
    const NoticeCase cases[] = {
        {KeychainLookup::readable, true, false, {false}},
        {KeychainLookup::missing, true, false, {false}},
        {KeychainLookup::refused, true, true, {false, true}},
        {KeychainLookup::refused, false, true, {false}},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.firstLookup));
        FakeKeychain keychain(c.firstLookup);
        std::vector<AlertText> shown;
        WebCryptoKeychainNotice::explainIfNeeded(keychain, [&](const AlertText& alert) {
            shown.push_back(alert);
            return c.userContinues;
        });
        EXPECT_EQ(shown.size(), c.alertShown ? 1u : 0u);
        // Comparing the whole list checks the number of lookups and their order: {false, true}
        // means a silent try first, then one that may prompt.
        EXPECT_EQ(keychain.interactions, c.lookups);
        for (const std::string& account : keychain.accounts) {
            EXPECT_EQ(account, WebCryptoKeychainNotice::account());
        }
    }
}

TEST(WebCryptoKeychainNotice, AlertOffersContinueFirstAndNamesTheApplicationsAccount) {
    const AlertText& alert = WebCryptoKeychainNotice::alert();
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Continue", "Not Now"}));
    EXPECT_NE(alert.informativeText.find("\n\n"), std::string::npos);
    EXPECT_TRUE(WebCryptoKeychainNotice::account().ends_with("+io.korvalin.Browser"));
}

}  // namespace
}  // namespace korvalin

/*
 * Moves the former program's folders, settings and key to the new application id. `run` first
 * collects the folders that wait to be moved and ends at once when there are none, so settings and
 * key are handled only along with a folder. Then the former program has to quit, before anything
 * is touched. The steps after that log their failures and go on, so a failed one doesn't stop the
 * start.
 */
#include "shell/RenameMigration.h"

#include <glib.h>

#include <system_error>
#include <utility>
#include <vector>

#include "platform/Keychain.h"
#include "shell/WebCryptoKeychainNotice.h"

namespace korvalin {

namespace {

using Path = std::filesystem::path;
constexpr const char* category = "RenameMigration";

// Looks at the entry itself without following links, so a dangling symbolic link counts as
// existing. A path that can't be examined counts as absent.
bool itemExists(const Path& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// False when the former program still runs and the user would not have it quit.
bool quitOldBrowser(RenameMigration::Host& host) {
    if (!host.formerIsRunning()) return true;
    while (true) {
        // Button 0 is "Quit VUR"; "Cancel" (1) and a closed alert (-1) both end the start.
        if (host.ask(RenameMigration::quitAlert()) != 0) return false;
        host.quitFormer();
        // A program that never ends must not keep the start waiting for ever:
        // after the limit the user is asked again.
        for (double waited = 0; waited < RenameMigration::quitWaitLimit; waited += RenameMigration::quitPollInterval) {
            if (!host.formerIsRunning()) return true;
            host.wait(RenameMigration::quitPollInterval);
        }
        // Covers a program that quit during the last wait, which the loop no longer checks.
        if (!host.formerIsRunning()) return true;
    }
}

// A key file that holds no key counts as empty.
bool hasPreferences(const Path& file) {
    GKeyFile* keys = g_key_file_new();
    bool any = false;
    // A missing or unreadable file fails to load and so counts as empty too.
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gsize groupCount = 0;
        gchar** groups = g_key_file_get_groups(keys, &groupCount);
        for (gsize index = 0; index < groupCount && !any; ++index) {
            gsize keyCount = 0;
            gchar** names = g_key_file_get_keys(keys, groups[index], &keyCount, nullptr);
            any = keyCount > 0;
            g_strfreev(names);
        }
        g_strfreev(groups);
    }
    g_key_file_free(keys);
    return any;
}

bool move(const Path& from, const Path& to, const Logger& logger) {
    std::error_code error;
    // A rename doesn't copy: it fails across file systems and then leaves the source where it was.
    std::filesystem::rename(from, to, error);
    if (!error) return true;
    logger.error(category, "Moving " + from.string() + " failed: " + error.message());
    return false;
}

void moveSettings(const RenameMigration::Folders& folders, const Logger& logger) {
    const Path former = folders.configHome / RenameMigration::oldID / "preferences.ini";
    const Path ours = folders.configHome / RenameMigration::newID / "preferences.ini";
    // Settings of ours with even one key win and the former ones stay put. A file without keys is
    // replaced by the move below.
    if (!itemExists(former) || hasPreferences(ours)) return;
    std::error_code error;
    // This error needs no check: without the folder the move fails and logs it.
    std::filesystem::create_directories(ours.parent_path(), error);
    move(former, ours, logger);
}

void copyWebCryptoKey(RenameMigration::Host& host, Keychain& keychain, const Logger& logger) {
    const std::string former = WebCryptoKeychainNotice::accountFor(RenameMigration::oldID);
    const std::string ours = WebCryptoKeychainNotice::accountFor(RenameMigration::newID);
    // Only a definite `missing` stops here; other lookup results go on, and a failure then shows
    // when the secret is read.
    if (keychain.lookUp(former, false) == KeychainLookup::missing) return;
    // An existing key of ours is never overwritten.
    if (keychain.lookUp(ours, false) != KeychainLookup::missing) return;
    // Asked only once there is a key to copy and none of ours, so the user isn't bothered for
    // nothing.
    if (host.ask(RenameMigration::keyAlert()) != 0) return;
    std::string failure;
    std::optional<std::string> secret = keychain.readSecret(former, failure);
    if (!secret) {
        logger.error(category, "Reading the old WebCrypto master key failed: " + failure);
        return;
    }
    if (auto failed = keychain.addSecret(ours, "Korvalin WebCrypto Master Key",
                                         "Used to encrypt WebCrypto keys in persistent storage, such as IndexedDB",
                                         *secret))
        logger.error(category, "Saving the WebCrypto master key failed: " + *failed);
}

}  // namespace

const AlertText& RenameMigration::quitAlert() {
    // The order of the buttons is part of the contract: `quitOldBrowser` takes index 0 as consent.
    static const AlertText text{"Quit VUR to move its Tabs to Korvalin",
                                "Korvalin takes over its Spaces, Tabs, logins, Extensions and settings.",
                                {"Quit VUR", "Cancel"}};
    return text;
}

const AlertText& RenameMigration::keyAlert() {
    // Here too index 0 is consent; any other answer leaves the key uncopied.
    static const AlertText text{"Your system will ask for your keyring password",
                                "Websites can store encryption keys in the browser. Korvalin needs VUR's key to keep "
                                "reading them.\n\nEnter your login password in the next dialog to unlock it.",
                                {"Continue", "Not Now"}};
    return text;
}

RenameMigration::Outcome RenameMigration::run(const Folders& folders, Host& host, Keychain& keychain, Logger logger) {
    // The data folder holds the databases, the website data and the cookies;
    // the cache folder the engine's caches.
    std::vector<std::pair<Path, Path>> pending;
    for (const Path& home : {folders.dataHome, folders.cacheHome}) {
        Path from = home / oldID, to = home / newID;
        // Folders are never merged: if the data folder exists under both ids and the cache folder
        // only under the old one, only the cache folder moves.
        if (itemExists(from) && !itemExists(to)) pending.emplace_back(std::move(from), std::move(to));
    }
    if (pending.empty()) return Outcome::proceed;
    // Must come before the moves, or a running program could go on writing to folders renamed
    // under it.
    if (!quitOldBrowser(host)) return Outcome::exit;
    // Each move stands alone: when one fails, the other is still tried.
    for (const auto& [from, to] : pending) move(from, to, logger);
    moveSettings(folders, logger);
    copyWebCryptoKey(host, keychain, logger);
    return Outcome::proceed;
}

}  // namespace korvalin

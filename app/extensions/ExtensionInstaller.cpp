/*
 * Takes one installation at a time through reading, asking, recording, copying and loading. A
 * queue of closures holds the waiting calls, and the running one stays at its head until its done
 * callback pops it and starts the next. Each attempt first reads the source for its name and
 * permissions, then goes on in a closure that runs at once or when the user has answered. Errors
 * thrown on the way are caught and reach the caller as text through done.
 */
#include "extensions/ExtensionInstaller.h"

#include <glib.h>

#include <algorithm>

#include "base/AsciiCase.h"
#include "base/Error.h"
#include "extensions/PackageArchive.h"
#include "store/Browser.h"

namespace korvalin {

namespace {

// Goes by the name alone, in any case: addon.zip and addon.ZIP both count, addon.crx does not.
bool isZipFile(const std::filesystem::path& path) {
    return equalsIgnoringASCIICase(path.extension().string(), ".zip");
}

// The platform's text for a write that failed without a reason.
constexpr const char* fileWriteUnknown = "The file couldn\u2019t be saved.";

}  // namespace

void ExtensionInstaller::install(const std::filesystem::path& from, const UUID& into,
                                 const std::optional<std::string>& chromeWebStoreID, WebExtensions::Confirm confirm,
                                 WebExtensions::Finished done) {
    installations_.push_back([this, from, into, chromeWebStoreID, confirm = std::move(confirm),
                              done = std::move(done)]() mutable {
        installNow(from, into, chromeWebStoreID, confirm,
                   [alive = manager_.observer(), this, done = std::move(done)](const std::optional<std::string>& error) {
                       if (done) done(error);
                       if (alive.isAlive()) {
                           installations_.pop_front();
                           runNext();
                       }
                   });
    });
    // A length of 1 means nothing was running. Otherwise the call waits, also one made from inside
    // a done callback, as the finishing entry is still in the queue then.
    if (installations_.size() == 1) runNext();
}

void ExtensionInstaller::runNext() {
    if (installations_.empty()) return;
    // The running one stays at the head until it has finished.
    auto run = installations_.front();
    // Runs a copy, because an installation that finishes at once pops its own entry from the queue
    // while it is still executing.
    run();
}

std::shared_ptr<engine::Extension> ExtensionInstaller::readSource(const std::filesystem::path& from, bool isZip,
                                                                  const Profile& profile) {
    engine::Controller& controller = manager_.controller(profile);
    if (!isZip) {
        ExtensionsFolder::checkSource(from);
        return controller.readExtension(from, UUID::random());
    }
    // Unpacked for reading only, into a private folder that goes at once.
    GError* failure = nullptr;
    char* made = g_dir_make_tmp("korvalin-extension-XXXXXX", &failure);
    if (!made) {
        std::string message = failure ? failure->message : "No temporary folder.";
        g_clear_error(&failure);
        throw Error(message);
    }
    std::filesystem::path temporary = made;
    g_free(made);
    // Deletes the folder on every way out, also when unpacking or reading throws. The error_code
    // overload keeps the destructor from throwing.
    struct Removal {
        std::filesystem::path path;
        ~Removal() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removal{temporary};
    PackageArchive::extract(from, temporary / "package");
    return controller.readExtension(temporary / "package", UUID::random());
}

void ExtensionInstaller::installNow(const std::filesystem::path& from, const UUID& into,
                                    const std::optional<std::string>& chromeWebStoreID,
                                    const WebExtensions::Confirm& confirm, WebExtensions::Finished done) {
    std::optional<Profile> profile = manager_.browser().profile(into);
    if (!profile) {
        done(std::nullopt);
        return;
    }
    const bool isZip = isZipFile(from);
    std::string name;
    std::set<Extension::Permission> requested;
    try {
        std::shared_ptr<engine::Extension> read = readSource(from, isZip, *profile);
        // Without a display name the file name stands in, so notes.zip is called notes.
        name = read->displayName().value_or(from.stem().string());
        requested = WebExtensions::permissions(*read);
    } catch (const std::exception& error) {
        done(std::string(error.what()));
        return;
    }
    ExtensionInstallation installation = manager_.browser().installation(name, profile->id, requested, chromeWebStoreID);

    Lifetime::Observer alive = manager_.observer();
    // Holds copies of what it needs, since the answer may come long after installNow has returned.
    auto proceed = [alive, this, from, isZip, profile = *profile, chromeWebStoreID, installation,
                    done = std::move(done)](bool confirmed) mutable {
        if (!alive.isAlive()) return;
        ExtensionHub& manager = manager_;
        if (!confirmed) {
            done(std::nullopt);
            return;
        }
        try {
            // An update already has its ID, so its files go in first and a failed copy ends before
            // the registry is written. A new extension gets its ID from the registry, so there the
            // record comes first and is taken back if copying fails.
            if (installation.updated) manager.extensionsFolder().copyIn(from, *installation.updated, isZip);
        } catch (const std::exception& error) {
            done(std::string(error.what()));
            return;
        }
        std::optional<UUID> id =
            manager.browser().installExtension(installation.name, profile.id, installation.added, chromeWebStoreID);
        if (!id) {
            done(std::string(fileWriteUnknown));
            return;
        }
        if (!installation.updated) {
            try {
                manager.extensionsFolder().copyIn(from, *id, isZip);
            } catch (const std::exception& error) {
                manager.browser().uninstallExtension(*id);
                done(std::string(error.what()));
                return;
            }
        }
        for (const Extension& extension : manager.browser().extensions(profile.id)) {
            if (extension.id != *id) continue;
            try {
                // A failed load is reported, but the installation is not taken back here.
                manager.run(extension, profile, true);
            } catch (const std::exception& error) {
                done(std::string(error.what()));
                return;
            }
            break;
        }
        done(std::nullopt);
    };
    if (!installation.needsConfirmation()) {
        proceed(true);
        return;
    }
    // The answer comes once; a second one is ignored.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(proceed));
    confirm(installation, [answer](bool confirmed) {
        if (!*answer) return;
        // Emptied before the call, so a second answer given while the first is still running finds
        // nothing to do.
        auto once = std::move(*answer);
        *answer = nullptr;
        once(confirmed);
    });
}

}  // namespace korvalin

// Installing from a Chrome Web Store link and the periodic store update of
// installed store extensions. Both fetch through the store client and end in
// the install queue; the downloaded folder goes once its installation ends.
#include <string>
#include <utility>
#include <vector>

#include "base/Error.h"
#include "extensions/WebExtensions.h"
#include "store/Browser.h"

namespace korvalin {

namespace {

constexpr std::string_view category = "WebExtensions";

}  // namespace

// One update run: the extensions to look at, in order, and the store's
// answers so far, so the same store ID in several Profiles costs one check.
struct WebExtensions::UpdateRun {
    // Never empty once a run has started: a caller that passes none gets one that refuses.
    Confirm confirm;
    std::function<void()> done;
    // IDs rather than Extension values, since the registry can change while a download or a
    // question is pending; each entry is looked up again when its turn comes.
    std::vector<std::pair<UUID, UUID>> extensions;  // extension, its Profile
    // Already one past the extension being worked on, so resuming the run moves on unless the
    // index is set back.
    std::size_t next = 0;
    std::map<std::string, ChromeWebStore::Update> answers;
};

void WebExtensions::useChromeWebStore(ChromeWebStore::Endpoints endpoints, std::filesystem::path temporaryFolder) {
    chromeWebStoreEndpoints_ = std::move(endpoints);
    chromeWebStoreTemporaryFolder_ = std::move(temporaryFolder);
    // The client is built with the endpoints and folder of its time. Dropping it makes the next
    // use build one from the new values.
    chromeWebStore_.reset();
}

ChromeWebStoreClient& WebExtensions::chromeWebStore() {
    if (!chromeWebStore_)
        chromeWebStore_ = std::make_unique<ChromeWebStoreClient>(
            chromeWebStoreEndpoints_, ChromeWebStoreClient::Limits{}, chromeWebStoreTemporaryFolder_);
    return *chromeWebStore_;
}

void WebExtensions::installExtensionFromChromeWebStore(const std::string& link, Confirm confirm, Finished done) {
    // A link that names no extension ends here with an error text, before any request is made.
    std::optional<std::string> id = ChromeWebStore::extensionID(link, chromeWebStoreEndpoints_);
    if (!id) {
        done(std::string(ChromeWebStoreFailure::notInStore().what()));
        return;
    }
    // The target Profile is fixed now, so switching Spaces during the download doesn't change
    // where the extension lands.
    std::optional<Profile> profile = browser_.profile(browser_.activeSpace().profileID);
    if (!profile) {
        done(std::nullopt);
        return;
    }
    Token token = self_;
    const UUID profileID = profile->id;
    chromeWebStore().newestVersion(*id, [token, id = *id, profileID, confirm = std::move(confirm),
                                         done = std::move(done)](ReadResult<ChromeWebStore::Update> offer) mutable {
        // The token tells whether the manager still exists when the answer arrives. If it has
        // gone, the chain stops and `done` is not called.
        auto self = token.lock();
        if (!self) return;
        if (!offer.succeeded()) return done(describe(offer.error()));
        (*self)->chromeWebStore().fetchFiles(
            id, offer.get(),
            [token, id, profileID, confirm = std::move(confirm),
             done = std::move(done)](ReadResult<ChromeWebStoreClient::Package> fetched) mutable {
                auto self = token.lock();
                if (!self) return;
                if (!fetched.succeeded()) return done(describe(fetched.error()));
                // Shared so the folder lives until the queued installation has ended.
                std::shared_ptr<DownloadedPackage> package = std::move(fetched.get());
                (*self)->installExtension(
                    package->folder(), profileID, id, std::move(confirm),
                    [package, done = std::move(done)](const std::optional<std::string>& error) { done(error); });
            });
    });
}

void WebExtensions::updateExtensionsFromChromeWebStore(Confirm confirm, std::function<void()> done) {
    auto run = std::make_shared<UpdateRun>();
    // Without a sheet to ask, nothing that needs asking goes ahead.
    run->confirm = confirm
                       ? std::move(confirm)
                       : Confirm([](const ExtensionInstallation&, std::function<void(bool)> answer) { answer(false); });
    run->done = std::move(done);
    // The list is taken once: extensions installed while the run is under way are not part of it.
    for (const Profile& profile : browser_.profiles())
        for (const Extension& extension : browser_.extensions(profile.id))
            run->extensions.emplace_back(extension.id, profile.id);
    updateNext(std::move(run));
}

// Works through the list until an extension needs the store, then returns; the callback of that
// request calls this again. So one extension is handled at a time, and `done` runs when the list
// is used up, at once if nothing in it needs a request.
void WebExtensions::updateNext(std::shared_ptr<UpdateRun> run) {
    while (run->next < run->extensions.size()) {
        const auto [id, profileID] = run->extensions[run->next++];
        std::optional<Extension> extension = browser_.extension(id);
        // Skips what was uninstalled since the run began, what did not come from the store and
        // what has no loaded context.
        if (!extension || !extension->chromeWebStoreID || !contexts_.contains(id)) continue;
        auto loaded = loadedVersions_.find(id);
        // The comparison needs the version the engine read from the files; without one there is
        // nothing to compare the offer with.
        if (loaded == loadedVersions_.end() || loaded->second.empty()) continue;

        const std::string& storeID = *extension->chromeWebStoreID;
        if (auto known = run->answers.find(storeID); known != run->answers.end()) {
            if (!ChromeWebStore::isVersion(known->second.version, loaded->second)) continue;
            // A refused version is not offered again for this extension. After refusing 1.3 it is
            // skipped while the store still has 1.3, but a store version 1.4 is asked about.
            if (auto declined = declinedUpdates_.find(id);
                declined != declinedUpdates_.end() && declined->second == known->second.version)
                continue;
            return updateFrom(run, *extension, profileID, known->second);
        }
        // Asked once; the answer counts for every extension of this store ID.
        Token token = self_;
        chromeWebStore().newestVersion(storeID, [token, run, id, storeID,
                                                 name = extension->name](ReadResult<ChromeWebStore::Update> offer) {
            auto self = token.lock();
            if (!self) return;
            WebExtensions& manager = **self;
            if (offer.succeeded()) {
                run->answers.emplace(storeID, offer.get());
                // With the extension at index 2, `next` is 3 by now; going back to 2 makes the
                // loop read it again and take the branch with the known answer.
                --run->next;  // look at the same extension again, now with its answer
            } else {
                // The index stays, so the run goes on with the following extension. No answer is
                // stored, so another extension with this store ID asks the store again.
                manager.logger_.error(category, "Updating Extension " + name + " failed: " + describe(offer.error()));
            }
            manager.updateNext(run);
        });
        return;
    }
    if (run->done) std::exchange(run->done, {})();
}

// Downloads and installs one update. While the manager lives, each way out, whether failed,
// uninstalled meanwhile, refused or installed, calls `updateNext`; a new early return must do so
// too or the run stalls.
void WebExtensions::updateFrom(std::shared_ptr<UpdateRun> run, const Extension& extension, const UUID& profileID,
                               const ChromeWebStore::Update& offer) {
    Token token = self_;
    const std::string storeID = *extension.chromeWebStoreID;
    // Holds a copy of the name because `extension` belongs to the caller and is gone when the
    // callbacks run.
    auto failed = [token, name = extension.name](const std::string& error) {
        if (auto self = token.lock())
            (*self)->logger_.error(category, "Updating Extension " + name + " failed: " + error);
    };
    chromeWebStore().fetchFiles(
        storeID, offer,
        [token, run, failed, id = extension.id, profileID, storeID,
         version = offer.version](ReadResult<ChromeWebStoreClient::Package> fetched) {
            auto self = token.lock();
            if (!self) return;
            WebExtensions& manager = **self;
            if (!fetched.succeeded()) {
                failed(describe(fetched.error()));
                return manager.updateNext(run);
            }
            std::shared_ptr<DownloadedPackage> package = std::move(fetched.get());
            // Removed while its package came: not installed again.
            if (!manager.browser_.extension(id)) return manager.updateNext(run);
            // Wraps the run's question to remember a refusal, which is noted before the answer is
            // passed on, so whatever the answer sets off already finds it.
            Confirm confirm = [token, run, id, version](const ExtensionInstallation& installation,
                                                        std::function<void(bool)> answer) {
                run->confirm(installation, [token, id, version, answer = std::move(answer)](bool confirmed) {
                    if (!confirmed)
                        if (auto self = token.lock()) (*self)->declinedUpdates_[id] = version;
                    answer(confirmed);
                });
            };
            // Capturing `package` keeps the downloaded folder in place until the queued
            // installation has ended.
            manager.installExtension(package->folder(), profileID, storeID, std::move(confirm),
                                     [token, run, failed, package](const std::optional<std::string>& error) {
                                         if (error) failed(*error);
                                         if (auto self = token.lock()) (*self)->updateNext(run);
                                     });
        });
}

}  // namespace korvalin

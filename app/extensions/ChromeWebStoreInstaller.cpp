/*
 * Turns store links and store IDs into queued installations: it asks the store client for the
 * newest version, fetches the package and passes its folder to the manager's installer. A single
 * install goes through this chain once. An update run walks its list in `updateNext`, which skips
 * an extension, asks the store about it or hands it to `updateFrom`; the callbacks then come back
 * to `updateNext`. The run's state is shared among these callbacks, which check the manager's
 * observer before they touch `this`.
 */
#include "extensions/ChromeWebStoreInstaller.h"

#include <string>
#include <utility>
#include <vector>

#include "base/Error.h"
#include "extensions/ExtensionInstaller.h"
#include "store/Browser.h"

namespace korvalin {

namespace {

constexpr std::string_view category = "WebExtensions";

}  // namespace

// One update run: the extensions to look at, in order, and the store's
// answers so far, so the same store ID in several Profiles costs one check.
struct ChromeWebStoreInstaller::UpdateRun {
    WebExtensions::Confirm confirm;
    std::function<void()> done;
    std::vector<std::pair<UUID, UUID>> extensions;  // extension, its Profile
    // Index of the extension to look at next; it steps back by one when a store answer arrives.
    std::size_t next = 0;
    std::map<std::string, ChromeWebStore::Update> answers;
};

ChromeWebStoreInstaller::ChromeWebStoreInstaller(ExtensionHub& manager) : manager_(manager) {}

ChromeWebStoreInstaller::~ChromeWebStoreInstaller() = default;

void ChromeWebStoreInstaller::use(ChromeWebStore::Endpoints endpoints, std::filesystem::path temporaryFolder) {
    endpoints_ = std::move(endpoints);
    temporaryFolder_ = std::move(temporaryFolder);
    // The old client was built with the former endpoints and folder; the next call of `client()`
    // builds one with the new values.
    client_.reset();
}

ChromeWebStoreClient& ChromeWebStoreInstaller::client() {
    if (!client_)
        client_ = std::make_unique<ChromeWebStoreClient>(endpoints_, ChromeWebStoreClient::Limits{}, temporaryFolder_);
    return *client_;
}

void ChromeWebStoreInstaller::install(const std::string& link, WebExtensions::Confirm confirm,
                                      WebExtensions::Finished done) {
    std::optional<std::string> id = ChromeWebStore::extensionID(link, endpoints_);
    if (!id) {
        done(std::string(ChromeWebStoreFailure::notInStore().what()));
        return;
    }
    Browser& browser = manager_.browser();
    std::optional<Profile> profile = browser.profile(browser.activeSpace().profileID);
    if (!profile) {
        done(std::nullopt);
        return;
    }
    Lifetime::Observer alive = manager_.observer();
    // Fixed before the download starts, so switching Spaces meanwhile does not change where the
    // extension goes.
    const UUID profileID = profile->id;
    client().newestVersion(*id, [alive, this, id = *id, profileID, confirm = std::move(confirm),
                                 done = std::move(done)](ReadResult<ChromeWebStore::Update> offer) mutable {
        // Once the manager is gone the chain ends here, without calling `done`.
        if (!alive.isAlive()) return;
        if (!offer.succeeded()) return done(describe(offer.error()));
        client().fetchFiles(
            id, offer.get(),
            [alive, this, id, profileID, confirm = std::move(confirm),
             done = std::move(done)](ReadResult<ChromeWebStoreClient::Package> fetched) mutable {
                if (!alive.isAlive()) return;
                if (!fetched.succeeded()) return done(describe(fetched.error()));
                // Shared so the folder lives until the queued installation has ended.
                std::shared_ptr<DownloadedPackage> package = std::move(fetched.get());
                manager_.installer().install(
                    package->folder(), profileID, id, std::move(confirm),
                    [package, done = std::move(done)](const std::optional<std::string>& error) { done(error); });
            });
    });
}

void ChromeWebStoreInstaller::updateAll(WebExtensions::Confirm confirm, std::function<void()> done) {
    auto run = std::make_shared<UpdateRun>();
    // Without a sheet to ask, nothing that needs asking goes ahead.
    run->confirm = confirm ? std::move(confirm)
                           : WebExtensions::Confirm(
                                 [](const ExtensionInstallation&, std::function<void(bool)> answer) { answer(false); });
    run->done = std::move(done);
    Browser& browser = manager_.browser();
    // The list is taken once, at the start. An extension can be removed before its turn, so
    // `updateNext` looks each one up again.
    for (const Profile& profile : browser.profiles())
        for (const Extension& extension : browser.extensions(profile.id))
            run->extensions.emplace_back(extension.id, profile.id);
    updateNext(std::move(run));
}

void ChromeWebStoreInstaller::updateNext(std::shared_ptr<UpdateRun> run) {
    while (run->next < run->extensions.size()) {
        // Advanced before the checks below, so that each `continue` moves on to the next
        // extension.
        const auto [id, profileID] = run->extensions[run->next++];
        std::optional<Extension> extension = manager_.browser().extension(id);
        // Passes over extensions removed since the run began, those without a store ID and those
        // without a context.
        if (!extension || !extension->chromeWebStoreID || !manager_.contexts().contains(id)) continue;
        auto loaded = manager_.loadedVersions().find(id);
        if (loaded == manager_.loadedVersions().end() || loaded->second.empty()) continue;

        const std::string& storeID = *extension->chromeWebStoreID;
        if (auto known = run->answers.find(storeID); known != run->answers.end()) {
            if (!ChromeWebStore::isVersion(known->second.version, loaded->second)) continue;
            // A refusal holds for one exact version: after 1.2 was refused, 1.2 is passed over,
            // but 1.3 is offered.
            if (auto declined = declinedUpdates_.find(id);
                declined != declinedUpdates_.end() && declined->second == known->second.version)
                continue;
            return updateFrom(run, *extension, profileID, known->second);
        }
        // Asked once; the answer counts for every extension of this store ID.
        client().newestVersion(storeID, [alive = manager_.observer(), this, run, storeID,
                                         name = extension->name](ReadResult<ChromeWebStore::Update> offer) {
            if (!alive.isAlive()) return;
            if (offer.succeeded()) {
                run->answers.emplace(storeID, offer.get());
                // With the first extension taken, `next` is 1 and goes back to 0; the second look
                // finds the stored answer and sends no request.
                --run->next;  // look at the same extension again, now with its answer
            } else {
                // Here `next` stays advanced, so the run goes on past this extension. No answer is
                // kept, so another extension with the same store ID asks the store again.
                manager_.logger().error(category, "Updating Extension " + name + " failed: " + describe(offer.error()));
            }
            updateNext(run);
        });
        return;
    }
    // Emptied before it is called, so the run reports its end once at most.
    if (run->done) std::exchange(run->done, {})();
}

void ChromeWebStoreInstaller::updateFrom(std::shared_ptr<UpdateRun> run, const Extension& extension,
                                         const UUID& profileID, const ChromeWebStore::Update& offer) {
    Lifetime::Observer alive = manager_.observer();
    // Copied, because `extension` refers to a local of `updateNext` that is gone when the
    // callbacks below run.
    const std::string storeID = *extension.chromeWebStoreID;
    auto failed = [alive, this, name = extension.name](const std::string& error) {
        if (alive.isAlive()) manager_.logger().error(category, "Updating Extension " + name + " failed: " + error);
    };
    client().fetchFiles(
        storeID, offer,
        [alive, this, run, failed, id = extension.id, profileID, storeID,
         version = offer.version](ReadResult<ChromeWebStoreClient::Package> fetched) {
            if (!alive.isAlive()) return;
            if (!fetched.succeeded()) {
                failed(describe(fetched.error()));
                // A failed fetch costs only this extension its update; the run continues.
                return updateNext(run);
            }
            std::shared_ptr<DownloadedPackage> package = std::move(fetched.get());
            // Removed while its package came: not installed again.
            if (!manager_.browser().extension(id)) return updateNext(run);
            // Wraps the run's question to note a refusal together with the version it was given
            // for. The answer is passed on to the installer either way.
            WebExtensions::Confirm confirm = [alive, this, run, id, version](const ExtensionInstallation& installation,
                                                                             std::function<void(bool)> answer) {
                run->confirm(installation, [alive, this, id, version, answer = std::move(answer)](bool confirmed) {
                    if (!confirmed && alive.isAlive()) declinedUpdates_[id] = version;
                    answer(confirmed);
                });
            };
            // The completion holds `package` only to keep the downloaded folder until the
            // installation has ended. The next extension's turn comes from there too, which keeps
            // the installations one at a time.
            manager_.installer().install(package->folder(), profileID, storeID, std::move(confirm),
                                         [alive, this, run, failed, package](const std::optional<std::string>& error) {
                                             if (error) failed(*error);
                                             if (alive.isAlive()) updateNext(run);
                                         });
        });
}

}  // namespace korvalin

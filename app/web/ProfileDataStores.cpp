/*
 * Makes network sessions on demand, keeps them for reuse and deletes the stored data of Profiles
 * the browser no longer knows. makeSession ties a persistent session to a data and a cache folder,
 * and watchDownloads connects its downloads to the handler given at construction. Deletion starts
 * from the folder names on disk and works through them in deleteNextData, which is entered again
 * through dataCleared whenever an open session had to be emptied by the engine first.
 */
#include "web/ProfileDataStores.h"

#include <filesystem>

#include "store/Browser.h"

namespace korvalin {

namespace {

constexpr std::string_view category = "WebViewCache";
constexpr const char* defaultFolderName = "default";

// What comes after one clearing, while the stores last.
using DataClearing = Lifetime::Guarded<ProfileDataStores, std::function<void()>>;

void dataCleared(GObject* manager, GAsyncResult* result, gpointer data) {
    // Takes over the object that deleteNextData allocated, so it is freed even when the stores are
    // gone.
    std::unique_ptr<DataClearing> clearing(static_cast<DataClearing*>(data));
    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
    // Runs whatever the clearing's result was, since the folders are removed next anyway. If the
    // stores are gone, neither that nor the final done happens.
    if (clearing->get()) clearing->data();
}

}  // namespace

ProfileDataStores::ProfileDataStores(Browser& browser, AppPaths paths, Logger logger, DownloadHandler downloadStarted)
    : browser_(browser),
      paths_(std::move(paths)),
      logger_(std::move(logger)),
      downloadStarted_(std::move(downloadStarted)) {}

WebKitNetworkSession* ProfileDataStores::dataStore(const Profile& profile) {
    // Asked first, so a Private Window shares one session between its Profiles and gets no folders
    // from makeSession.
    if (browser_.isPrivate()) {
        if (!privateDataStore_) {
            privateDataStore_ = GObjectRef<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
            watchDownloads(privateDataStore_.get());
        }
        return privateDataStore_.get();
    }
    if (profile.isDefault) {
        if (!defaultDataStore_)
            defaultDataStore_ = GObjectRef<WebKitNetworkSession>::adopt(makeSession(defaultFolderName));
        return defaultDataStore_.get();
    }
    GObjectRef<WebKitNetworkSession>& store = dataStores_[profile.id];
    // The lookup above inserts an empty reference for a new id, which is filled here.
    if (!store) store = GObjectRef<WebKitNetworkSession>::adopt(makeSession(profile.id.string()));
    return store.get();
}

WebKitNetworkSession* ProfileDataStores::makeSession(const std::string& folderName) {
    std::filesystem::path data = paths_.dataFolder / "WebsiteData" / folderName;
    std::filesystem::path cache = paths_.cacheFolder / "WebsiteData" / folderName;
    WebKitNetworkSession* session = webkit_network_session_new(data.c_str(), cache.c_str());
    // Without this the engine keeps cookies in memory only and logins vanish at restart.
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                                 (data / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    watchDownloads(session);
    return session;
}

void ProfileDataStores::watchDownloads(WebKitNetworkSession* session) {
    sessionHandlers_[session] =
        SignalConnection(session, g_signal_connect(session, "download-started", G_CALLBACK(onDownloadStarted), this));
}

void ProfileDataStores::onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer self) {
    auto* stores = static_cast<ProfileDataStores*>(self);
    if (stores->downloadStarted_) stores->downloadStarted_(download);
}

void ProfileDataStores::deleteDataOfDeletedProfiles(std::function<bool(const UUID&)> inUse,
                                                    std::function<void()> done) {
    std::vector<UUID> identifiers;
    std::error_code error;
    // With the error argument a missing folder gives an empty loop, not an exception, and done is
    // still called.
    for (const auto& item : std::filesystem::directory_iterator(paths_.dataFolder / "WebsiteData", error)) {
        // Names that are no UUID, such as the default Profile's folder, are left out and so not
        // deleted.
        if (std::optional<UUID> id = UUID::parse(item.path().filename().string())) identifiers.push_back(*id);
    }
    deleteNextData(std::move(identifiers), std::move(inUse), std::move(done));
}

// One identifier at a time, each step after the last one's engine work ended.
void ProfileDataStores::deleteNextData(std::vector<UUID> identifiers, std::function<bool(const UUID&)> inUse,
                                       std::function<void()> done) {
    // Take A existing, B deleted without a session, C deleted with an unused one, then D. One call
    // skips A, removes B, starts clearing C and returns; the callback then removes C's folders and
    // goes on with D.
    while (!identifiers.empty()) {
        UUID id = identifiers.front();
        identifiers.erase(identifiers.begin());
        // Read afresh: a Profile may have been made since the list was taken.
        if (browser_.profile(id)) continue;
        if (inUse && inUse(id)) continue;  // its folders stay until no view uses the session

        auto removeFolders = [this, id] {
            std::error_code error;
            for (const std::filesystem::path& root : {paths_.dataFolder, paths_.cacheFolder}) {
                std::filesystem::remove_all(root / "WebsiteData" / id.string(), error);
                // A failure in one root is logged and the other is still tried; a folder that
                // doesn't exist is no error.
                if (error)
                    logger_.error(category, "Deleting the website data of Profile " + id.string() +
                                                " failed: " + error.message());
            }
        };
        auto held = dataStores_.find(id);
        if (held == dataStores_.end()) {
            removeFolders();
            continue;
        }
        // The engine's network process may hold the files: empty the store through it first.
        GObjectRef<WebKitNetworkSession> session = std::move(held->second);
        dataStores_.erase(held);
        // The local reference still keeps the session alive here, so its handler ends first.
        sessionHandlers_.erase(session.get());
        // The closure keeps the session alive until the clearing ends and takes over the remaining
        // list and both callbacks, so this call must return without touching them again.
        auto next = [this, session, removeFolders, identifiers = std::move(identifiers), inUse = std::move(inUse),
                     done = std::move(done)]() mutable {
            removeFolders();
            deleteNextData(std::move(identifiers), std::move(inUse), std::move(done));
        };
        // A time span of 0 covers data of any age.
        webkit_website_data_manager_clear(webkit_network_session_get_website_data_manager(session.get()),
                                          WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, dataCleared,
                                          new DataClearing(this, lifetime_.observer(), std::move(next)));
        return;
    }
    // When no session has to be cleared, this runs before deleteDataOfDeletedProfiles returns.
    if (done) done();
}

}  // namespace korvalin

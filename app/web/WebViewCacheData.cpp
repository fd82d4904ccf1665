// The website data of the window's Profiles: one network session per Profile,
// in folders named after it, and removing the folders of deleted Profiles.
#include <filesystem>

#include "extensions/WebExtensions.h"
#include "store/Browser.h"
#include "web/WebViewCache.h"

namespace korvalin {

namespace {
constexpr std::string_view category = "WebViewCache";
constexpr const char* defaultFolderName = "default";
}  // namespace

WebKitNetworkSession* WebViewCache::dataStore(const Profile& profile) {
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
    if (!store) store = GObjectRef<WebKitNetworkSession>::adopt(makeSession(profile.id.string()));
    return store.get();
}

WebKitNetworkSession* WebViewCache::makeSession(const std::string& folderName) {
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

void WebViewCache::watchDownloads(WebKitNetworkSession* session) {
    sessionHandlers_[session] = g_signal_connect(session, "download-started", G_CALLBACK(onDownloadStarted), this);
}

void WebViewCache::onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer self) {
    static_cast<WebViewCache*>(self)->downloadStarted(download);
}

void WebViewCache::downloadStarted(WebKitDownload* download) {
    if (downloadManager_) downloadManager_(download);
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (!view) return;
    // A tab opened for a link whose first response became this download never
    // showed a page: it goes again.
    if (webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view))) return;
    if (std::optional<UUID> tab = tabID(view)) browser_.discardTab(*tab);
}

void WebViewCache::deleteDataOfDeletedProfiles(std::function<void()> done) {
    if (browser_.isPrivate()) {
        if (done) done();
        return;
    }
    Token token = self_;
    extensions().removeUninstalledExtensions([token, done = std::move(done)]() mutable {
        auto cache = token.lock();
        if (!cache) return;
        std::vector<UUID> identifiers;
        std::error_code error;
        for (const auto& item :
             std::filesystem::directory_iterator((*cache)->paths_.dataFolder / "WebsiteData", error)) {
            if (std::optional<UUID> id = UUID::parse(item.path().filename().string())) identifiers.push_back(*id);
        }
        (*cache)->deleteNextData(std::move(identifiers), std::move(done));
    });
}

namespace {

struct DataClearing {
    std::weak_ptr<WebViewCache*> cache;
    std::function<void()> next;
};

void dataCleared(GObject* manager, GAsyncResult* result, gpointer data) {
    std::unique_ptr<DataClearing> clearing(static_cast<DataClearing*>(data));
    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
    if (!clearing->cache.expired()) clearing->next();
}

}  // namespace

// One identifier at a time, each step after the last one's engine work ended.
void WebViewCache::deleteNextData(std::vector<UUID> identifiers, std::function<void()> done) {
    while (!identifiers.empty()) {
        UUID id = identifiers.front();
        identifiers.erase(identifiers.begin());
        // Read afresh: a Profile may have been made since the list was taken.
        if (browser_.profile(id)) continue;
        bool inUse = false;
        for (const auto& [tab, entry] : entries_) inUse = inUse || entry.profileID == id;
        if (inUse) continue;  // its folders stay until no view uses the session

        auto removeFolders = [this, id] {
            std::error_code error;
            for (const std::filesystem::path& root : {paths_.dataFolder, paths_.cacheFolder}) {
                std::filesystem::remove_all(root / "WebsiteData" / id.string(), error);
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
        if (auto handler = sessionHandlers_.find(session.get()); handler != sessionHandlers_.end()) {
            g_signal_handler_disconnect(session.get(), handler->second);
            sessionHandlers_.erase(handler);
        }
        auto next = [this, session, removeFolders, identifiers = std::move(identifiers),
                     done = std::move(done)]() mutable {
            removeFolders();
            deleteNextData(std::move(identifiers), std::move(done));
        };
        webkit_website_data_manager_clear(webkit_network_session_get_website_data_manager(session.get()),
                                          WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, dataCleared,
                                          new DataClearing{self_, std::move(next)});
        return;
    }
    if (done) done();
}

}  // namespace korvalin

#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Lifetime.h"
#include "base/Log.h"
#include "base/UUID.h"
#include "common/AppPaths.h"
#include "common/GObjectRef.h"
#include "common/SignalConnection.h"
#include "model/Profile.h"

namespace korvalin {

class Browser;

// The website data of a window's Profiles: one network session per Profile,
// in folders named after it (an ephemeral one for a Private Window), and
// removing the folders of deleted Profiles. Main thread only.
class ProfileDataStores {
public:
    // `downloadStarted` gets each engine download that starts in one of the sessions.
    using DownloadHandler = std::function<void(WebKitDownload*)>;

    ProfileDataStores(Browser& browser, AppPaths paths, Logger logger, DownloadHandler downloadStarted);
    ProfileDataStores(const ProfileDataStores&) = delete;
    ProfileDataStores& operator=(const ProfileDataStores&) = delete;

    // The Profile's session, made on first use.
    WebKitNetworkSession* dataStore(const Profile& profile);
    // Removes the website data of Profiles that no longer exist, one Profile at
    // a time, and calls `done` at the end. A Profile whose session a view still
    // uses (`inUse`) keeps its folders.
    void deleteDataOfDeletedProfiles(std::function<bool(const UUID&)> inUse, std::function<void()> done);

private:
    WebKitNetworkSession* makeSession(const std::string& folderName);
    void watchDownloads(WebKitNetworkSession* session);
    void deleteNextData(std::vector<UUID> identifiers, std::function<bool(const UUID&)> inUse,
                        std::function<void()> done);
    static void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer self);

    Browser& browser_;
    AppPaths paths_;
    Logger logger_;
    DownloadHandler downloadStarted_;
    GObjectRef<WebKitNetworkSession> defaultDataStore_;
    std::map<UUID, GObjectRef<WebKitNetworkSession>> dataStores_;
    GObjectRef<WebKitNetworkSession> privateDataStore_;
    std::map<WebKitNetworkSession*, SignalConnection> sessionHandlers_;  // end before the sessions
    // Handed to the engine's clearing, which finds the stores gone when they are.
    Lifetime lifetime_;
};

}  // namespace korvalin

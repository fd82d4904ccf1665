#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/Lifetime.h"
#include "common/GObjectRef.h"
#include "common/SignalConnection.h"

namespace korvalin {

// What changed in a Profile's cookies, for `cookies.onChanged`. The engine's
// cookie manager says only that something changed, so each change is found
// by comparing the whole list with the one read before. Changes made before
// the first list is read are not reported. Main thread only.
class CookieChanges {
public:
    // One change: {removed, cookie, cause} and an address the cookie is sent to.
    using Report = std::function<void(const nlohmann::json& change, const std::string& url)>;

    CookieChanges(WebKitNetworkSession* session, Report report);
    CookieChanges(const CookieChanges&) = delete;
    CookieChanges& operator=(const CookieChanges&) = delete;

    // Reads the first list and follows changes from then on; once.
    void start();
    // Whether the first list has been read.
    bool ready() const { return ready_; }

private:
    static void onChanged(WebKitCookieManager* manager, gpointer self);
    void read();
    void compare(std::map<std::string, nlohmann::json> now);

    // The session owns its cookie manager, which must not outlive it.
    GObjectRef<WebKitNetworkSession> session_;
    WebKitCookieManager* manager_;  // the session's
    Report report_;
    bool started_ = false;
    bool ready_ = false;
    bool reading_ = false;
    bool readAgain_ = false;
    std::map<std::string, nlohmann::json> known_;  // by name, domain and path
    SignalConnection changed_;                     // ends before the session
    Lifetime lifetime_;
};

}  // namespace korvalin

/*
 * Works out which cookies changed by comparing two whole lists, since the manager's signal carries
 * no details. A signal starts an asynchronous read, whose callback turns the list into a map of
 * cookie descriptions and hands it to the comparison, which reports removals first and then
 * additions. One read runs at a time: a signal during it only sets a flag, and the callback then
 * reads once more, however many signals came.
 */
#include "extensions/engine/CookieChanges.h"

#include <libsoup/soup.h>

#include <utility>

#include "extensions/engine/CookiesAPI.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;

// The tabs keep the parts apart, so name "a" with domain "bc" differs from name "ab" with domain
// "c".
std::string key(SoupCookie* cookie) {
    return std::string(soup_cookie_get_name(cookie)) + '\t' + soup_cookie_get_domain(cookie) + '\t' +
           soup_cookie_get_path(cookie);
}

}  // namespace

CookieChanges::CookieChanges(WebKitNetworkSession* session, Report report)
    : session_(GObjectRef<WebKitNetworkSession>::retain(session)),
      manager_(webkit_network_session_get_cookie_manager(session)),
      report_(std::move(report)) {}

void CookieChanges::start() {
    if (started_) return;
    started_ = true;
    // Connected before the first read, so that a change during that read asks for another one.
    changed_ =
        SignalConnection(manager_, g_signal_connect(manager_, "changed", G_CALLBACK(&CookieChanges::onChanged), this));
    read();
}

void CookieChanges::onChanged(WebKitCookieManager*, gpointer self) {
    static_cast<CookieChanges*>(self)->read();
}

void CookieChanges::read() {
    // Changes during a read are found by the read after it.
    if (reading_) {
        readAgain_ = true;
        return;
    }
    reading_ = true;
    webkit_cookie_manager_get_all_cookies(
        manager_, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Lifetime::Guarded<CookieChanges>> reading(
                static_cast<Lifetime::Guarded<CookieChanges>*>(data));
            GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            std::map<std::string, Json> now;
            for (GList* each = list; each; each = each->next) {
                auto cookie = static_cast<SoupCookie*>(each->data);
                now[key(cookie)] = CookiesAPI::cookieJSON(cookie);
            }
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            // The list is converted and freed by now, so leaving here when the object has gone
            // leaks nothing.
            if (!reading->get()) return;
            CookieChanges& self = *reading->get();
            self.reading_ = false;
            self.compare(std::move(now));
            if (self.readAgain_) {
                self.readAgain_ = false;
                self.read();
            }
        },
        new Lifetime::Guarded<CookieChanges>(lifetime_.guard(this)));
}

void CookieChanges::compare(std::map<std::string, Json> now) {
    // The old list is taken out and the new one stored before any report is made.
    auto before = std::exchange(known_, now);
    if (!ready_) {
        ready_ = true;
        return;
    }
    const double time = static_cast<double>(g_get_real_time()) / 1e6;
    // Descriptions are compared whole, so a new expiry counts as a change too. A value going from
    // 1 to 2 gives two reports: the old cookie removed with "overwrite", then the new one added
    // with "explicit".
    for (const auto& [name, cookie] : before) {
        auto found = now.find(name);
        if (found != now.end() && found->second == cookie) continue;
        std::string cause = "explicit";
        if (found != now.end()) {
            cause = "overwrite";
        } else if (cookie.contains("expirationDate") && cookie["expirationDate"].get<double>() <= time) {
            // Session cookies have no expirationDate, so their removal stays "explicit".
            cause = "expired";
        }
        report_({{"removed", true}, {"cookie", cookie}, {"cause", cause}}, CookiesAPI::cookieURL(cookie));
    }
    for (const auto& [name, cookie] : now) {
        auto found = before.find(name);
        if (found != before.end() && found->second == cookie) continue;
        report_({{"removed", false}, {"cookie", cookie}, {"cause", "explicit"}}, CookiesAPI::cookieURL(cookie));
    }
}

}  // namespace korvalin

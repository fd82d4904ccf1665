/*
 * Answers an extension's cookie calls from the session's cookie manager. Permission, store and the
 * reach of a given url are checked in that order before a cookie is read or written, except that
 * the list of stores is answered without the last two. Reading calls fetch a list and filter it in
 * a callback, while setting builds a cookie and replies once the manager has answered. The
 * callbacks run after the handler has returned, so they hold copies of what they need and only a
 * weak pointer to the context.
 */
#include "extensions/engine/CookiesAPI.h"

#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include "base/Error.h"
#include "extensions/CookieWrite.h"
#include "extensions/engine/TabRegistry.h"
#include "extensions/engine/WebKitContext.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;
// Appears in each described cookie and in the list of stores; a call that names another store is
// refused.
constexpr const char* storeID = "0";

// Takes the engine's list and gives the cookies to `use`, then frees them.
void withCookies(GList* list, const std::function<void(SoupCookie*)>& use) {
    // `use` only borrows each cookie, as all are freed right after the loop; one that is to be
    // kept must be copied.
    for (GList* each = list; each; each = each->next) use(static_cast<SoupCookie*>(each->data));
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
}

using CookieList = std::function<void(GList*)>;

// An empty `url` fetches the cookies of all sites, so the caller has to filter them. `done` moves
// to the heap because the answer comes after this function returns, and the callback that runs
// frees it.
void fetchCookies(WebKitCookieManager* manager, const std::string& url, CookieList done) {
    auto callback = +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CookieList> done(static_cast<CookieList*>(data));
        (*done)(webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr));
    };
    auto allCallback = +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CookieList> done(static_cast<CookieList*>(data));
        (*done)(webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr));
    };
    if (url.empty()) {
        webkit_cookie_manager_get_all_cookies(manager, nullptr, allCallback, new CookieList(std::move(done)));
    } else {
        webkit_cookie_manager_get_cookies(manager, url.c_str(), nullptr, callback, new CookieList(std::move(done)));
    }
}

}  // namespace

Json CookiesAPI::cookieJSON(SoupCookie* cookie) {
    // A leading dot marks a cookie that subdomains get too: ".example.org" gives hostOnly false,
    // "example.org" gives true.
    std::string domain = soup_cookie_get_domain(cookie);
    Json result = {{"name", soup_cookie_get_name(cookie)},     {"value", soup_cookie_get_value(cookie)},
                   {"domain", domain},                         {"hostOnly", !domain.starts_with(".")},
                   {"path", soup_cookie_get_path(cookie)},     {"secure", static_cast<bool>(soup_cookie_get_secure(cookie))},
                   {"httpOnly", static_cast<bool>(soup_cookie_get_http_only(cookie))},
                   {"storeId", storeID}};
    switch (soup_cookie_get_same_site_policy(cookie)) {
    case SOUP_SAME_SITE_POLICY_NONE: result["sameSite"] = "no_restriction"; break;
    case SOUP_SAME_SITE_POLICY_LAX: result["sameSite"] = "lax"; break;
    case SOUP_SAME_SITE_POLICY_STRICT: result["sameSite"] = "strict"; break;
    }
    // Without an expiry the cookie is a session cookie and expirationDate is left out, not set to
    // null; CookieChanges tests for its presence.
    GDateTime* expires = soup_cookie_get_expires(cookie);
    result["session"] = expires == nullptr;
    if (expires) result["expirationDate"] = static_cast<double>(g_date_time_to_unix(expires));
    return result;
}

std::string CookiesAPI::cookieURL(const Json& cookie) {
    std::string domain = cookie.value("domain", "");
    if (domain.starts_with(".")) domain.erase(0, 1);
    return std::string(cookie.value("secure", false) ? "https://" : "http://") + domain + cookie.value("path", "/");
}

void CookiesAPI::handle(const Bridge::Call& call, Bridge::Reply reply) {
    if (context_.permissionStatus(Extension::Permission::named("cookies")) != engine::PermissionState::grantedExplicitly) {
        reply.reject(call.api + " is not available.");
        return;
    }
    auto manager = webkit_network_session_get_cookie_manager(services_.session);
    // A missing or non-object argument becomes an empty object, so the lookups below need no check
    // of their own.
    Json details = call.args.empty() || !call.args[0].is_object() ? Json::object() : call.args[0];
    auto url = details.value("url", std::string());
    if (call.api == "cookies.getAllCookieStores") {
        reply.resolve(Json::array({{{"id", storeID}, {"tabIds", Json::array()}}}));
        return;
    }
    // Compared as JSON, so the number 0 is refused as well; only the string "0" passes.
    if (details.contains("storeId") && details["storeId"] != storeID) {
        reply.reject("Invalid cookie store id.");
        return;
    }
    // An empty url passes here: get and remove refuse it below, and getAll tests each cookie
    // instead.
    if (!url.empty() && !context_.mayReach(url)) {
        reply.reject("No host permissions for cookies at url: \"" + url + "\".");
        return;
    }
    std::weak_ptr<WebKitContext> alive = context_.weak_from_this();
    auto name = details.value("name", std::string());
    if (call.api == "cookies.get" || call.api == "cookies.remove") {
        if (url.empty()) {
            reply.reject(call.api + " needs a url.");
            return;
        }
        bool remove = call.api == "cookies.remove";
        fetchCookies(manager, url, [manager, reply, name, url, remove](GList* list) {
            SoupCookie* found = nullptr;
            withCookies(list, [&](SoupCookie* cookie) {
                // The first cookie of that name in the engine's list wins, even if others differ
                // in path. It is copied because the list is freed before `found` is used.
                if (!found && name == soup_cookie_get_name(cookie)) found = soup_cookie_copy(cookie);
            });
            if (!found) {
                // Finding no cookie is not an error: both get and remove resolve with null.
                reply.resolve(nullptr);
                return;
            }
            if (!remove) {
                reply.resolve(cookieJSON(found));
                soup_cookie_free(found);
                return;
            }
            webkit_cookie_manager_delete_cookie(manager, found, nullptr, nullptr, nullptr);
            soup_cookie_free(found);
            reply.resolve({{"url", url}, {"name", name}, {"storeId", storeID}});
        });
    } else if (call.api == "cookies.getAll") {
        // The handler is gone by the time the engine answers; only the context may still be alive.
        fetchCookies(manager, url, [alive, reply, details](GList* list) {
            Json result = Json::array();
            // Locked once for the whole list, which keeps the context alive while its cookies are
            // filtered. If it has gone, the list is still freed and the result is empty.
            auto self = alive.lock();
            withCookies(list, [&](SoupCookie* cookie) {
                if (!self) return;
                auto json = cookieJSON(cookie);
                // Needed even when a url was given, since a fetch without one brings cookies of
                // every site.
                if (!self->mayReach(cookieURL(json))) return;
                // A filter that is present must equal the described value exactly: {"session":
                // false} keeps only cookies with an expiry.
                for (const char* key : {"name", "path", "secure", "session"})
                    if (details.contains(key) && details[key] != json[key]) return;
                if (details.contains("domain") && details["domain"].is_string() &&
                    !soup_cookie_domain_matches(cookie, details["domain"].get<std::string>().c_str()))
                    return;
                result.push_back(json);
            });
            reply.resolve(result);
        });
    } else if (call.api == "cookies.set") {
        std::optional<CookieWrite> write;
        try {
            // The domain is copied into a string because a string_view need not end in the null
            // that the C function relies on. Details that are refused arrive as an Error, whose
            // text becomes the rejection.
            write = CookieWrite::fromDetails(details, [](std::string_view domain) {
                return static_cast<bool>(soup_tld_domain_is_public_suffix(std::string(domain).c_str()));
            });
        } catch (const Error& error) {
            reply.reject(error.what());
            return;
        }
        // A max-age of -1 makes a session cookie; an expiry, if there is one, is set below.
        auto cookie = soup_cookie_new(write->name.c_str(), write->value.c_str(), write->domain.c_str(),
                                      write->path.c_str(), -1);
        soup_cookie_set_secure(cookie, write->secure);
        soup_cookie_set_http_only(cookie, write->httpOnly);
        // Whatever is neither none nor strict ends up as lax.
        soup_cookie_set_same_site_policy(cookie, write->sameSite == CookieWrite::SameSite::none ? SOUP_SAME_SITE_POLICY_NONE
                                                 : write->sameSite == CookieWrite::SameSite::strict
                                                     ? SOUP_SAME_SITE_POLICY_STRICT
                                                     : SOUP_SAME_SITE_POLICY_LAX);
        if (write->expires) {
            GDateTime* time = g_date_time_new_from_unix_utc(*write->expires);
            soup_cookie_set_expires(cookie, time);
            // The cookie holds its own reference to the time, so this one can go.
            g_date_time_unref(time);
        }
        // Described now because the cookie is freed at the end of this branch, before the callback
        // runs. The reply therefore shows the cookie as it was handed over, not as read back.
        Json made = cookieJSON(cookie);
        struct Added {
            Bridge::Reply reply;
            Json cookie;
        };
        webkit_cookie_manager_add_cookie(
            manager, cookie, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Added> added(static_cast<Added*>(data));
                GError* error = nullptr;
                if (webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
                    added->reply.resolve(added->cookie);
                } else {
                    added->reply.reject(error ? error->message : "The cookie could not be set.");
                    g_clear_error(&error);
                }
            },
            new Added{reply, made});
        soup_cookie_free(cookie);
    } else {
        // Any name starting with "cookies." is accepted by handles(), so unknown calls end here.
        reply.reject(call.api + " is not available.");
    }
}

}  // namespace korvalin

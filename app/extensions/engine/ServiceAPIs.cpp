/*
 * Routes an extension's calls for network rules, alarms, notifications, navigation, menus and
 * cookies to the part that answers them, and passes start, stop and permission changes on to those
 * parts. handle tries the parts in turn and returns false, with the reply untouched, when none
 * owns the call. Menu items are saved from here: contextMenus stores them after each successful
 * call, and start restores them.
 */
#include "extensions/engine/ServiceAPIs.h"

#include "extensions/engine/AlarmsAPI.h"
#include "extensions/engine/ContextMenus.h"
#include "extensions/engine/CookieChanges.h"
#include "extensions/engine/CookiesAPI.h"
#include "extensions/engine/NavigationEvents.h"
#include "extensions/engine/NetRequestAPI.h"
#include "extensions/engine/NotificationsAPI.h"
#include "extensions/engine/WebKitContext.h"

namespace korvalin {

ServiceAPIs::ServiceAPIs(WebKitContext& context, ProfileServices& services)
    : context_(context),
      services_(services),
      netRequest_(std::make_unique<NetRequestAPI>(context, services)),
      alarms_(std::make_unique<AlarmsAPI>(context, services)),
      notifications_(std::make_unique<NotificationsAPI>(context, services)) {}

// Defined here, where the classes behind the unique_ptrs are complete; the header only declares
// them.
ServiceAPIs::~ServiceAPIs() = default;

bool ServiceAPIs::handle(const Bridge::Call& call, Bridge::Reply& reply) {
    if (NetRequestAPI::handles(call.api)) {
        netRequest_->handle(call, reply);
    } else if (AlarmsAPI::handles(call.api)) {
        alarms_->handle(call, reply);
    } else if (NotificationsAPI::handles(call.api)) {
        notifications_->handle(call, reply);
    } else if (call.api == "webNavigation.getFrame" || call.api == "webNavigation.getAllFrames") {
        webNavigation(call, reply);
    } else if (call.api.starts_with("contextMenus.")) {
        contextMenus(call, reply);
    } else if (CookiesAPI::handles(call.api)) {
        CookiesAPI(context_, services_).handle(call, reply);
    } else {
        return false;
    }
    return true;
}

bool ServiceAPIs::granted(const char* permission) const {
    // Only an explicit grant counts; every other permission state is treated as no permission.
    return context_.permissionStatus(Extension::Permission::named(permission)) == engine::PermissionState::grantedExplicitly;
}

void ServiceAPIs::webNavigation(const Bridge::Call& call, Bridge::Reply& reply) {
    if (!granted("webNavigation") || !services_.navigation) {
        reply.reject(call.api + " is not available.");
        return;
    }
    auto details = call.args.empty() || !call.args[0].is_object() ? nlohmann::json::object() : call.args[0];
    auto tab = details.value("tabId", -1);
    auto frame = services_.navigation->frame(tab);
    // A page of another extension is turned into null, so the caller gets the same answer as when
    // no frame is known.
    if (frame.is_object() && context_.isOtherExtensionsPage(frame.value("url", std::string()))) frame = nullptr;
    // Only main frames are known; any other frame is unknown.
    if (call.api == "webNavigation.getAllFrames") {
        reply.resolve(frame.is_null() ? frame : nlohmann::json::array({frame}));
    } else {
        // Without a frameId the main frame is meant; frameId 3, say, answers null.
        reply.resolve(details.value("frameId", 0) == 0 ? frame : nlohmann::json());
    }
}

bool ServiceAPIs::hasMenus() const { return granted("contextMenus") || granted("menus"); }

void ServiceAPIs::contextMenus(const Bridge::Call& call, Bridge::Reply& reply) {
    auto menus = services_.contextMenus;
    if (!hasMenus() || !menus) {
        reply.reject(call.api + " is not available.");
        return;
    }
    const auto& args = call.args;
    // A number and its text name the same item: 7 and "7" both give "7". A missing id, or one of
    // another kind, gives an empty string, which is left to ContextMenus to judge.
    auto id = [&] {
        if (args.empty()) return std::string();
        return args[0].is_number_integer() ? std::to_string(args[0].get<std::int64_t>())
                                           : args[0].is_string() ? args[0].get<std::string>() : std::string();
    };
    std::optional<std::string> error;
    const auto& uniqueID = context_.uniqueID();
    if (call.api == "contextMenus.create") {
        error = menus->create(uniqueID, args.empty() ? nlohmann::json::object() : args[0]);
    } else if (call.api == "contextMenus.update") {
        error = menus->update(uniqueID, id(), args.size() > 1 ? args[1] : nlohmann::json::object());
    } else if (call.api == "contextMenus.remove") {
        error = menus->remove(uniqueID, id());
    } else if (call.api == "contextMenus.removeAll") {
        menus->removeAll(uniqueID);
    } else {
        error = call.api + " is not available.";
    }
    if (error) {
        reply.reject(*error);
        return;
    }
    // Items outlast restarts, as extensions make them once at installation.
    try {
        // The whole list is written as one text, in an area name that StorageAPI refuses to
        // scripts. A failure is only logged: the menus did change, so the call still resolves.
        services_.storage.set(uniqueID, "contextMenus", {{"items", menus->itemsJSON(uniqueID).dump()}});
    } catch (const std::exception& failure) {
        g_warning("Extension storage failed: %s", failure.what());
    }
    reply.resolve(nullptr);
}

void ServiceAPIs::start() {
    netRequest_->start();
    alarms_->start();
    followCookies();
    if (hasMenus() && services_.contextMenus) {
        try {
            auto stored = services_.storage.get(context_.uniqueID(), "contextMenus", std::vector<std::string>{"items"});
            // Parsing does not throw on broken text; restore then receives a discarded value and
            // has to cope with it.
            if (stored.count("items"))
                services_.contextMenus->restore(context_.uniqueID(), nlohmann::json::parse(stored["items"], nullptr, false));
        } catch (const std::exception& error) {
            g_warning("Extension storage failed: %s", error.what());
        }
    }
}

void ServiceAPIs::stop() {
    netRequest_->stop();
    alarms_->stop();
    notifications_->stop();
    // Goes straight to the menus rather than through contextMenus(), which would save the emptied
    // list; the stored items remain for the next start.
    if (services_.contextMenus) services_.contextMenus->removeAll(context_.uniqueID());
}

void ServiceAPIs::permissionsChanged() {
    netRequest_->permissionsChanged();
    // Called again without a stop in between, so this start, like the one in followCookies, must
    // bear repeated calls.
    alarms_->start();
    followCookies();
}

std::vector<std::string> ServiceAPIs::problems() const { return netRequest_->problems(); }

void ServiceAPIs::followCookies() {
    if (granted("cookies") && services_.cookieChanges) services_.cookieChanges->start();
}

}  // namespace korvalin

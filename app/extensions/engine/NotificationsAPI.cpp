/*
 * Serves one extension's notification calls by keeping a map from its ids to the options last
 * given and posting each entry to the desktop as plain text. A call first passes the permission
 * check and obtains the desktop center, which also connects the two signals, so the branches
 * behind that check can rely on center_ being set. What the desktop reports comes back under a
 * prefixed identifier, is turned into the extension's own id again and is dropped unless the map
 * still holds that id. Stopping withdraws what is left and cuts the signals, whose handlers point
 * at this object.
 */
#include "extensions/engine/NotificationsAPI.h"

#include <glib.h>

#include "base/JsonFields.h"
#include "extensions/engine/WebKitContext.h"
#include "platform/NotificationCenter.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;

}  // namespace

NotificationsAPI::NotificationsAPI(WebKitContext& context, ProfileServices& services)
    : context_(context), services_(services) {}

NotificationsAPI::~NotificationsAPI() { stop(); }

bool NotificationsAPI::permitted() const {
    return context_.permissionStatus(Extension::Permission::named("notifications")) ==
           engine::PermissionState::grantedExplicitly;
}

NotificationCenter* NotificationsAPI::center() {
    // Fetched on first use and then kept, so the signals are connected once per center. While
    // there is none, handle rejects the call and the next call tries again.
    if (center_ || !services_.notifications) return center_;
    center_ = services_.notifications();
    if (!center_) return nullptr;
    activated_ = center_->signalActivated().connect([this](const std::string& identifier, std::optional<int> button) {
        auto id = idOf(identifier);
        // Identifiers with another prefix, and ids no longer in the map, raise no event.
        if (!id || !shown_.count(*id)) return;
        if (button) emit("notifications.onButtonClicked", Json::array({*id, *button}));
        else emit("notifications.onClicked", Json::array({*id}));
    });
    // Closed on the desktop, it is open no more: it leaves the bound of open ones.
    closed_ = center_->signalClosed().connect([this](const std::string& identifier, bool byUser) {
        auto id = idOf(identifier);
        // erase gives 0 for an id that clear has already removed, so a close reported after a
        // withdrawal does not raise onClosed a second time.
        if (!id || !shown_.erase(*id)) return;
        emit("notifications.onClosed", Json::array({*id, byUser}));
    });
    return center_;
}

std::string NotificationsAPI::identifier(const std::string& id) const {
    // For the unique ID abc and the id mail this gives "extension abc mail". idOf takes the same
    // prefix off, so the two must change together.
    return "extension " + context_.uniqueID() + " " + id;
}

std::optional<std::string> NotificationsAPI::idOf(const std::string& identifier) const {
    // The space at the end keeps abc from matching identifiers of abcd. The id may hold spaces
    // itself, as all that follows the prefix is taken whole.
    const std::string prefix = "extension " + context_.uniqueID() + " ";
    if (!identifier.starts_with(prefix)) return std::nullopt;
    return identifier.substr(prefix.size());
}

void NotificationsAPI::emit(const std::string& event, Json args) {
    services_.bridge.emit(context_.uniqueID(), {event}, event, args, {Bridge::Kind::page, Bridge::Kind::background});
}

void NotificationsAPI::post(const std::string& id) {
    // The options must be stored before post is called, since they are read from the map here;
    // operator[] would add a null entry for an unknown id.
    const Json& options = shown_[id];
    // The desktop shows no source of its own: the extension's name heads the body,
    // and what other templates add is written out as text.
    std::string body = context_.extension().displayName().value_or("");
    for (const char* key : {"message", "contextMessage"})
        if (auto line = stringField(options, key).value_or(""); !line.empty()) body += "\n" + line;
    if (auto items = options.find("items"); items != options.end() && items->is_array())
        for (const auto& item : *items)
            if (item.is_object())
                body +=
                    "\n" + stringField(item, "title").value_or("") + ": " + stringField(item, "message").value_or("");
    // With the name Mail, the message Done and a progress of 40, the body is the three lines Mail,
    // Done and "40 %". A progress that is not an integer adds no line.
    if (auto progress = options.find("progress"); progress != options.end() && progress->is_number_integer())
        body += "\n" + std::to_string(progress->get<int>()) + " %";
    NotificationRequest request{identifier(id), stringField(options, "title").value_or(""), body, {}, std::nullopt, {}};
    // The request takes two buttons at most; further ones are left out without an error.
    if (auto buttons = options.find("buttons"); buttons != options.end() && buttons->is_array())
        for (const auto& button : *buttons)
            if (button.is_object() && request.buttons.size() < 2)
                request.buttons.push_back(stringField(button, "title").value_or(""));
    // An exception ends here, so create and update still go on to answer their call.
    try {
        center()->post(request);
    } catch (const std::exception& error) {
        g_warning("Posting an extension's notification failed: %s", error.what());
    }
}

void NotificationsAPI::handle(const Bridge::Call& call, Bridge::Reply& reply) {
    if (!permitted() || !center()) {
        reply.reject(call.api + " is not available.");
        return;
    }
    const auto& args = call.args;
    // A missing id or one that is not text becomes empty, which matches no entry, because create
    // replaces an empty id before storing.
    auto id = args.size() > 0 && args[0].is_string() ? args[0].get<std::string>() : std::string();
    if (call.api == "notifications.create") {
        create(args, reply);
    } else if (call.api == "notifications.update") {
        auto found = shown_.find(id);
        if (found == shown_.end() || args.size() < 2 || !args[1].is_object()) {
            reply.resolve(false);
            return;
        }
        // Keys given now replace the stored ones and the others stay: {title: A, message: B}
        // updated with {message: C} is posted as A and C.
        found->second.update(args[1]);
        post(id);
        reply.resolve(true);
    } else if (call.api == "notifications.clear") {
        // Erased before the withdrawal, so the closed handler finds nothing if the desktop reports
        // it, and the event sent below is the only one.
        if (!shown_.erase(id)) {
            reply.resolve(false);
            return;
        }
        center_->withdraw({identifier(id)});
        emit("notifications.onClosed", Json::array({id, false}));
        reply.resolve(true);
    } else if (call.api == "notifications.getAll") {
        Json all = Json::object();
        for (const auto& [each, options] : shown_) all[each] = true;
        reply.resolve(all);
    } else if (call.api == "notifications.getPermissionLevel") {
        reply.resolve("granted");
    } else {
        reply.reject(call.api + " is not available.");
    }
}

void NotificationsAPI::create(const Json& args, Bridge::Reply& reply) {
    // create(id?, options): an absent or empty id is made here.
    std::size_t at = args.size() > 0 && (args[0].is_string() || args[0].is_null()) ? 1 : 0;
    // at is the index of the options: 1 for (id, options) and for (null, options), 0 when the
    // options come first.
    std::string id = at == 1 && args[0].is_string() ? args[0].get<std::string>() : std::string();
    if (args.size() <= at || !args[at].is_object()) {
        reply.reject("Some of the required properties are missing: type, title and message.");
        return;
    }
    const Json& options = args[at];
    if (stringField(options, "type").value_or("").empty() || !options.contains("title") ||
        !options.contains("message")) {
        reply.reject("Some of the required properties are missing: type, title and message.");
        return;
    }
    if (id.empty()) id = "notification-" + std::to_string(++nextID_);
    // The same id replaces the notification shown under it; a new one must
    // leave the desktop and its list here a size a person could still read.
    if (!shown_.count(id) && shown_.size() >= mostOpen) {
        reply.reject("The extension has " + std::to_string(mostOpen) +
                     " open notifications, the most it may have; clear one before creating another.");
        return;
    }
    shown_[id] = options;
    post(id);
    reply.resolve(id);
}

void NotificationsAPI::stop() {
    if (center_ && !shown_.empty()) {
        std::vector<std::string> identifiers;
        // The identifiers are collected first, so a close reported during the withdrawal cannot
        // change the map while it is being walked.
        for (const auto& [id, options] : shown_) identifiers.push_back(identifier(id));
        center_->withdraw(identifiers);
    }
    // A second run, such as the destructor's after an explicit stop, finds an empty map and no
    // center and withdraws nothing.
    shown_.clear();
    activated_.disconnect();
    closed_.disconnect();
    center_ = nullptr;
}

}  // namespace korvalin

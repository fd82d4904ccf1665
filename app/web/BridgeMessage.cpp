/*
 * Checks a relayed page message against the site its tab shows before a handler sees it, and turns
 * a stored permission decision into the word the page gets.
 */
#include "web/BridgeMessage.h"

namespace korvalin {

const nlohmann::json* pageBridgeMessage(const nlohmann::json& body, const std::optional<std::string>& pageSite) {
    // An empty site is refused too, so a message whose host is "" can't match it.
    if (!body.is_object() || !pageSite || pageSite->empty()) return nullptr;
    auto host = body.find("host");
    auto message = body.find("message");
    if (host == body.end() || !host->is_string() || host->get<std::string>() != *pageSite) return nullptr;
    if (message == body.end() || !message->is_object()) return nullptr;
    auto type = message->find("type");
    if (type == message->end() || !type->is_string()) return nullptr;
    // Points into `body`, so it is valid only while the caller keeps `body` alive and unchanged.
    return &*message;
}

std::string permissionAnswer(std::optional<PermissionDecision> decision, const char* undecided) {
    if (!decision) return undecided;
    return *decision == PermissionDecision::allow ? "granted" : "denied";
}

}  // namespace korvalin

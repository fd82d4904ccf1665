/*
 * Answers an extension's permission calls from two sources: the state of named permissions in the
 * engine context, and the granted site patterns the host reports. The argument is parsed once,
 * ahead of the choice of method, so a malformed one is rejected the same way for all of them. A
 * request is checked against the manifest, then passes through two prompts chained by callbacks,
 * names first and origins second. Only when both answers are in does it record the grants, tell
 * the host what is new and reply.
 */
#include "extensions/engine/PermissionsAPI.h"

#include <algorithm>

#include "base/Error.h"
#include "base/JsonFields.h"

namespace korvalin {

using Json = nlohmann::json;
using Permission = Extension::Permission;

PermissionsAPI::PermissionsAPI(engine::Context& context, const ExtensionManifest& manifest, Host host)
    : context_(context), manifest_(manifest), host_(std::move(host)) {}

PermissionsAPI::Request PermissionsAPI::parse(const Json& args) {
    Request request;
    // An empty request is valid: contains resolves true for it, as nothing is lacking, and request
    // resolves true without asking.
    if (args.empty() || args[0].is_null()) return request;
    const Json& value = args[0];
    if (!value.is_object()) throw Error("Permissions must be given as an object.");
    // Sets drop duplicates, so a name given twice counts once and the asked and granted items can
    // be compared directly in request.
    for (std::string& permission : stringListField(value, "permissions"))
        request.permissions.insert(std::move(permission));
    for (std::string& origin : stringListField(value, "origins")) request.origins.insert(std::move(origin));
    return request;
}

bool PermissionsAPI::isGranted(const std::string& permission) const {
    return context_.permissionStatus(Permission::named(permission)) == engine::PermissionState::grantedExplicitly;
}

bool PermissionsAPI::isGrantedOrigin(const std::string& origin) const {
    auto pattern = MatchPattern::parse(origin);
    // Text that is no valid pattern counts as not granted. Otherwise a single granted pattern must
    // contain all of it; several that cover it only together are not enough.
    if (!pattern) return false;
    auto granted = host_.grantedPatterns ? host_.grantedPatterns() : std::vector<MatchPattern>{};
    return std::any_of(granted.begin(), granted.end(), [&](const MatchPattern& g) { return g.contains(*pattern); });
}

void PermissionsAPI::handle(const std::string& api, const Json& args, Bridge::Reply reply) {
    Request given;
    try {
        given = parse(args);
    } catch (const std::exception& error) {
        reply.reject(error.what());
        return;
    }
    if (api == "permissions.request") {
        request(given, std::move(reply));
    } else if (api == "permissions.contains") {
        bool all = std::all_of(given.permissions.begin(), given.permissions.end(),
                               [&](const std::string& p) { return isGranted(p); }) &&
                   std::all_of(given.origins.begin(), given.origins.end(),
                               [&](const std::string& o) { return isGrantedOrigin(o); });
        reply.resolve(all);
    } else if (api == "permissions.getAll") {
        Json permissions = Json::array();
        // A copy, so adding the optional names leaves the manifest as it is. Names it does not
        // declare are not listed, whatever their state.
        Items declared = manifest_.permissions;
        declared.insert(manifest_.optionalPermissions.begin(), manifest_.optionalPermissions.end());
        for (const std::string& name : declared)
            if (isGranted(name)) permissions.push_back(name);
        Json origins = Json::array();
        // The host may report a pattern more than once; insert tells whether the text is new, so
        // it is listed once, in the host's order.
        Items seen;
        for (const MatchPattern& pattern : host_.grantedPatterns ? host_.grantedPatterns() : std::vector<MatchPattern>{})
            if (seen.insert(pattern.string()).second) origins.push_back(pattern.string());
        reply.resolve(Json{{"permissions", permissions}, {"origins", origins}});
    } else if (api == "permissions.remove") {
        // Granted permissions stay until the user revokes them elsewhere.
        reply.resolve(false);
    } else {
        reply.reject(api + " is not available.");
    }
}

void PermissionsAPI::request(const Request& request, Bridge::Reply reply) {
    // All names and origins are checked before the first prompt, so one undeclared item rejects
    // the whole request without the user being asked.
    for (const std::string& name : request.permissions) {
        if (!manifest_.permissions.count(name) && !manifest_.optionalPermissions.count(name)) {
            reply.reject(undeclared);
            return;
        }
    }
    // Required and optional patterns count alike. A manifest entry that does not parse is skipped
    // and so covers no origin.
    std::vector<MatchPattern> declared;
    for (const auto* list : {&manifest_.hostPermissions, &manifest_.optionalHostPermissions})
        for (const std::string& text : *list)
            if (auto pattern = MatchPattern::parse(text)) declared.push_back(*pattern);
    for (const std::string& origin : request.origins) {
        auto pattern = MatchPattern::parse(origin);
        if (!pattern) {
            reply.reject("Invalid value for origin pattern " + origin + ".");
            return;
        }
        if (std::none_of(declared.begin(), declared.end(), [&](const MatchPattern& d) { return d.contains(*pattern); })) {
            reply.reject(undeclared);
            return;
        }
    }

    // Both callbacks carry this observer and must test it before touching a member, since this
    // object may be gone when an answer arrives.
    Lifetime::Observer alive = lifetime_.observer();
    // The request and the reply are captured as copies, because the caller's own may no longer
    // exist when the prompt is answered.
    auto askPatterns = [this, alive, request, reply](Items grantedNames) mutable {
        if (!alive.isAlive()) return;
        auto finish = [this, alive, request, reply, grantedNames](Items grantedOrigins) {
            if (!alive.isAlive()) return;
            // A partial answer is still recorded: when tabs and history are asked for and only
            // tabs is given, tabs is granted and the reply is false.
            grant(grantedNames, grantedOrigins);
            reply.resolve(grantedNames == request.permissions && grantedOrigins == request.origins);
        };
        // With no prompt to ask, the origins count as refused: finish gets an empty set, and a
        // request that named origins resolves false.
        if (request.origins.empty() || !host_.askPatterns) {
            finish({});
        } else {
            host_.askPatterns(request.origins, std::move(finish));
        }
    };
    if (request.permissions.empty() || !host_.askNamed) {
        askPatterns({});
    } else {
        host_.askNamed(request.permissions, std::move(askPatterns));
    }
}

void PermissionsAPI::grant(const Items& permissions, const Items& origins) {
    Json added = {{"permissions", Json::array()}, {"origins", Json::array()}};
    for (const std::string& name : permissions) {
        // Skipping what is granted already keeps it out of the report to the host.
        if (isGranted(name)) continue;
        context_.setPermissionStatus(Permission::named(name), engine::PermissionState::grantedExplicitly);
        added["permissions"].push_back(name);
    }
    for (const std::string& origin : origins) {
        Permission permission = Permission::sites(origin);
        // This looks up the state of the pattern itself in the context, unlike isGrantedOrigin,
        // which accepts any wider pattern the host reports.
        if (context_.permissionStatus(permission) == engine::PermissionState::grantedExplicitly) continue;
        context_.setPermissionStatus(permission, engine::PermissionState::grantedExplicitly);
        added["origins"].push_back(origin);
    }
    // Told once, after all states are set, and not at all when nothing changed.
    if ((!added["permissions"].empty() || !added["origins"].empty()) && host_.didGrant) host_.didGrant(added);
}

}  // namespace korvalin

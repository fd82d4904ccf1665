#pragma once

#include <string>

namespace korvalin {

// The script world of the browser's own scripts in pages: a world apart from
// the page's scripts, whose message handlers pages cannot reach.
inline constexpr const char* browserScriptWorld = "korvalin";

// Reports media events of every frame to the handler "mediaDidChange".
const std::string& mediaEventsSource();

// Runs in the browser's world of the top frame only. The page bridges live in
// the page's world and ask for things by DOM events on the document; this
// relay forwards each request to its handler together with the document's own
// host, so the handler can tell which page asks, and hands the reply back the
// same way. Subframes and popups have no relay and get no answer.
const std::string& bridgeRelaySource();

// The page script of the bridge `name` (a page's file), with the function that
// talks to the relay in place of its "BRIDGE_CLIENT": called with the
// handler's name, it answers `post(message)`, which sends a request to the
// handler and resolves with its reply.
std::string pageBridgeSource(const std::string& name);

// The DOM events between a page bridge and the relay. Their detail is JSON text:
// a request {"handler", "id", "message"}, a reply {"handler", "id", "reply"}.
inline constexpr const char* bridgeRequestEvent = "korvalin-bridge-request";
inline constexpr const char* bridgeReplyEvent = "korvalin-bridge-reply";

}  // namespace korvalin

#pragma once

#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include "extensions/engine/Bridge.h"

namespace korvalin {

// A script message as JSON: null when the value has no JSON form. Throws
// Error with Bridge::messageTooLarge, before parsing, for a message larger
// than Bridge::largestMessage.
nlohmann::json jsonFromScriptValue(JSCValue* value);

// The bridge's answer to one script message; it may be given later.
Bridge::Reply scriptReply(WebKitScriptMessageReply* reply, JSCValue* message);

}  // namespace korvalin

#pragma once

#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include "extensions/engine/Bridge.h"

namespace korvalin {

// A script message as JSON: null when the value has no JSON form. Throws
// Error with Bridge::messageTooLarge, before parsing, for a message larger
// than Bridge::largestMessage.
nlohmann::json jsonFromScriptValue(JSCValue* value);

// A message for the bridge as JSON text: a string value is the text itself
// (the pages' API sends its messages so, which spares the main thread walking
// a large value), any other value is converted. Throws Error with
// Bridge::messageTooLarge for a text larger than Bridge::largestMessage.
std::string scriptMessageText(JSCValue* value);

// The bridge's answer to one script message; it may be given later, from any
// handler. A value reaches the page as its JSON text after the mark U+001F, in
// the reply's error message: no script value is made for it.
Bridge::Reply scriptReply(WebKitScriptMessageReply* reply);

}  // namespace korvalin

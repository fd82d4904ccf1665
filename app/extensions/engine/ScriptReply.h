#pragma once

#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include "extensions/engine/Bridge.h"

namespace korvalin {

// A script message as JSON: null when the value has no JSON form. Throws
// Error with Bridge::messageTooLarge, before parsing, for a message larger
// than Bridge::largestMessage.
nlohmann::json jsonFromScriptValue(JSCValue* value);

// A message for the bridge as JSON text (or a piece of one, MessagePieces): the
// pages' API sends its messages as text, which spares the main thread walking a
// large value. Throws Error with "Denied." for any other value, and with
// Bridge::messageTooLarge, before its text is built, for one longer than
// MessagePieces::largestPost.
std::string scriptMessageText(JSCValue* value);

// The bridge's answer to one script message; it may be given later, from any
// handler. A value reaches the page as its JSON text after the mark U+001F, in
// the reply's error message: no script value is made for it. The text is written
// by `texts`, in order, a large one off the main thread (at once when `texts` has gone).
Bridge::Reply scriptReply(WebKitScriptMessageReply* reply, std::weak_ptr<DumpedInOrder> texts);

}  // namespace korvalin

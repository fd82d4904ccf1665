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

// Takes one script message of `view` to the bridge: its text, or a piece of one,
// parsed in order; `deliver` gets its value and the reply that answers it, now
// or later, from any handler. A value reaches the page as its JSON text after
// the mark U+001F, in the reply's error message: no script value is made for
// it. The text is written in order, a large one off the main thread, and a long
// one goes in pieces (AnswerPieces), whose requests are answered here. A text
// the bridge refuses is answered with its error.
void takeScriptMessage(Bridge& bridge, const void* view, JSCValue* value, WebKitScriptMessageReply* reply,
                       std::function<void(nlohmann::json, Bridge::Reply)> deliver);

}  // namespace korvalin

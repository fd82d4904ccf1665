#include "extensions/engine/ScriptReply.h"

#include <cstring>
#include <memory>

#include "base/Error.h"
#include "common/GObjectRef.h"

namespace korvalin {

namespace {

// Keeps the engine's reply until the bridge answers it.
struct HeldReply {
    WebKitScriptMessageReply* reply;
    bool answered = false;

    explicit HeldReply(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
    ~HeldReply() {
        // Every message gets an answer, even one the bridge dropped.
        if (!answered) webkit_script_message_reply_return_error_message(reply, "The message was not answered.");
        webkit_script_message_reply_unref(reply);
    }
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;
};

// Answers carry no script value: the engine lends a message's script context
// for the message only and ends it once idle, while pulls are held for
// minutes and answered from other messages' handlers. A value made in that
// context then (or in any other than the engine's current one) mixes the
// strings of two script engines in one thread, which crashes the browser when
// either ends. The answer travels as the text of the error channel, marked by
// a character no error message starts with; the page's shim takes it apart.
constexpr char answerMark = '\x1f';

}  // namespace

nlohmann::json jsonFromScriptValue(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value)) return nullptr;
    char* text = jsc_value_to_json(value, 0);
    if (!text) return nullptr;
    // Parsed, a huge text takes several times its size, and every step after it more.
    std::unique_ptr<char, decltype(&g_free)> held(text, &g_free);
    if (strnlen(text, Bridge::largestMessage + 1) > Bridge::largestMessage) throw Error(Bridge::messageTooLarge);
    auto json = nlohmann::json::parse(text, nullptr, false);
    return json.is_discarded() ? nlohmann::json() : json;
}

std::string scriptMessageText(JSCValue* value) {
    // The pages' API sends text; a value in its place came from elsewhere, and
    // its text, which could be any size, is not built here.
    if (!value || !jsc_value_is_string(value)) throw Error("Denied.");
    // Measured before it is built: UTF-8 never takes fewer bytes than UTF-16 units.
    auto units = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
    if (!units || !jsc_value_is_number(units.get()) ||
        jsc_value_to_double(units.get()) > static_cast<double>(Bridge::largestMessage))
        throw Error(Bridge::messageTooLarge);
    char* text = jsc_value_to_string(value);
    if (!text) return "null";
    std::unique_ptr<char, decltype(&g_free)> held(text, &g_free);
    if (strnlen(text, Bridge::largestMessage + 1) > Bridge::largestMessage) throw Error(Bridge::messageTooLarge);
    return text;
}

Bridge::Reply scriptReply(WebKitScriptMessageReply* reply) {
    auto held = std::make_shared<HeldReply>(reply);
    return Bridge::Reply{
        [held](const nlohmann::json& value) {
            if (held->answered) return;
            held->answered = true;
            auto text = answerMark + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            webkit_script_message_reply_return_error_message(held->reply, text.c_str());
        },
        [held](const std::string& error) {
            if (held->answered) return;
            held->answered = true;
            // An error never reads as an answer.
            auto text = error.starts_with(answerMark) ? " " + error : error;
            webkit_script_message_reply_return_error_message(held->reply, text.c_str());
        },
    };
}

}  // namespace korvalin

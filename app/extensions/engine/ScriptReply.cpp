#include "extensions/engine/ScriptReply.h"

#include <cstring>
#include <memory>

#include "base/Error.h"
#include "common/GObjectRef.h"

namespace korvalin {

namespace {

// Keeps the engine's reply and the script context its values are made in.
struct HeldReply {
    WebKitScriptMessageReply* reply;
    GObjectRef<JSCContext> context;
    bool answered = false;

    HeldReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(GObjectRef<JSCContext>::retain(c)) {}
    ~HeldReply() {
        // Every message gets an answer, even one the bridge dropped.
        if (!answered) webkit_script_message_reply_return_error_message(reply, "The message was not answered.");
        webkit_script_message_reply_unref(reply);
    }
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;
};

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

Bridge::Reply scriptReply(WebKitScriptMessageReply* reply, JSCValue* message) {
    auto held = std::make_shared<HeldReply>(reply, jsc_value_get_context(message));
    return Bridge::Reply{
        [held](const nlohmann::json& value) {
            if (held->answered) return;
            held->answered = true;
            auto text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            auto result = GObjectRef<JSCValue>::adopt(jsc_value_new_from_json(held->context.get(), text.c_str()));
            if (!result) result = GObjectRef<JSCValue>::adopt(jsc_value_new_null(held->context.get()));
            webkit_script_message_reply_return_value(held->reply, result.get());
        },
        [held](const std::string& error) {
            if (held->answered) return;
            held->answered = true;
            webkit_script_message_reply_return_error_message(held->reply, error.c_str());
        },
    };
}

}  // namespace korvalin

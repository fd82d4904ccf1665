#include "extensions/engine/ScriptReply.h"

#include <memory>

namespace korvalin {

namespace {

// Keeps the engine's reply and the script context its values are made in.
struct HeldReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool answered = false;

    HeldReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~HeldReply() {
        // Every message gets an answer, even one the bridge dropped.
        if (!answered) webkit_script_message_reply_return_error_message(reply, "The message was not answered.");
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;
};

}  // namespace

nlohmann::json jsonFromScriptValue(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value)) return nullptr;
    char* text = jsc_value_to_json(value, 0);
    if (!text) return nullptr;
    auto json = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    return json.is_discarded() ? nlohmann::json() : json;
}

Bridge::Reply scriptReply(WebKitScriptMessageReply* reply, JSCValue* message) {
    auto held = std::make_shared<HeldReply>(reply, jsc_value_get_context(message));
    return Bridge::Reply{
        [held](const nlohmann::json& value) {
            if (held->answered) return;
            held->answered = true;
            auto text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            JSCValue* result = jsc_value_new_from_json(held->context, text.c_str());
            if (!result) result = jsc_value_new_null(held->context);
            webkit_script_message_reply_return_value(held->reply, result);
            g_object_unref(result);
        },
        [held](const std::string& error) {
            if (held->answered) return;
            held->answered = true;
            webkit_script_message_reply_return_error_message(held->reply, error.c_str());
        },
    };
}

}  // namespace korvalin

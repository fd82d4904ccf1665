#include "extensions/engine/ScriptReply.h"

#include <cstring>
#include <memory>

#include "base/Error.h"
#include "common/GObjectRef.h"
#include "extensions/engine/MessagePieces.h"

namespace korvalin {

namespace {

// Keeps the engine's reply until the bridge answers it.
struct HeldReply {
    WebKitScriptMessageReply* reply;
    bool answered = false;  // given its answer, which may still be written
    bool sent = false;

    explicit HeldReply(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
    ~HeldReply() {
        // Every message gets an answer, even one the bridge dropped.
        if (!sent) webkit_script_message_reply_return_error_message(reply, "The message was not answered.");
        webkit_script_message_reply_unref(reply);
    }
    void send(const std::string& text) {
        sent = true;
        webkit_script_message_reply_return_error_message(reply, text.c_str());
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
    // Measured before it is built: the API sends a longer text in pieces, and building
    // one text takes the main thread for as long as the text is.
    auto units = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
    if (!units || !jsc_value_is_number(units.get()) ||
        jsc_value_to_double(units.get()) > static_cast<double>(MessagePieces::largestPost))
        throw Error(Bridge::messageTooLarge);
    char* text = jsc_value_to_string(value);
    if (!text) return "null";
    std::unique_ptr<char, decltype(&g_free)> held(text, &g_free);
    return text;
}

namespace {

// The bridge's answer to one message of `view`, sent as `held`.
Bridge::Reply replyTo(std::shared_ptr<HeldReply> held, std::weak_ptr<DumpedInOrder> texts,
                      std::weak_ptr<AnswerPieces> pieces, const void* view) {
    return Bridge::Reply{
        [held, texts = std::move(texts), pieces, view](nlohmann::json value) {
            if (held->answered) return;
            held->answered = true;
            auto send = [held, pieces, view](std::string text) {
                if (auto long_ = pieces.lock()) text = long_->first(view, std::move(text));
                held->send(text);
            };
            if (auto writer = texts.lock()) {
                writer->add(std::move(value), answerMark, std::move(send));
            } else {
                send(answerMark + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            }
        },
        [held](const std::string& error) {
            if (held->answered) return;
            held->answered = true;
            // An error never reads as an answer or a piece of one.
            bool marked = !error.empty() && (error[0] == answerMark || error[0] == AnswerPieces::moreMark ||
                                             error[0] == AnswerPieces::lastMark);
            held->send(marked ? " " + error : error);
        },
    };
}

}  // namespace

void takeScriptMessage(Bridge& bridge, const void* view, JSCValue* value, WebKitScriptMessageReply* reply,
                       std::function<void(nlohmann::json, Bridge::Reply)> deliver) {
    auto held = std::make_shared<HeldReply>(reply);
    auto answer = replyTo(held, bridge.answerTexts(), bridge.answerPieces(), view);
    try {
        auto text = scriptMessageText(value);
        if (auto pieces = bridge.answerPieces().lock())
            if (auto piece = pieces->next(view, text)) {
                held->answered = true;
                held->send(*piece);
                return;
            }
        bridge.parse(view, std::move(text), answer, [deliver = std::move(deliver), answer](nlohmann::json message) {
            deliver(std::move(message), answer);
        });
    } catch (const std::exception& error) {
        answer.reject(error.what());
    }
}

}  // namespace korvalin

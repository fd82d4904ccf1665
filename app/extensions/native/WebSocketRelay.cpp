/*
 * Lets an extension use a web socket through a native messaging port: JSON messages of type open,
 * send and close drive one libsoup connection, and its events go back as did-open, did-receive,
 * did-fail and did-close. Frames sent while the socket is opening wait in waiting_ until connected
 * writes them. Three states steer this: opened_ is set by the first accepted open, finished_ once
 * the socket's end is being reported, and ended_ is non-empty while the port is served. A finished
 * socket leaves the port connected; end() closes both.
 */
#include "extensions/native/WebSocketRelay.h"

#include <optional>

#include "base/JsonFields.h"
namespace korvalin {

namespace {

using Json = nlohmann::json;
using WeakRelay = std::weak_ptr<WebSocketRelay>;

constexpr std::string_view category = "WebSocketRelay";

// Standard base64 with padding; anything else decodes to nothing.
std::optional<std::string> decodeBase64(const std::string& text) {
    // Checked by hand because g_base64_decode skips characters it does not know instead of
    // failing. Empty text passes and decodes to an empty string.
    if (text.size() % 4) return std::nullopt;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=') {
            // Padding may stand only in the last two places: "QQ==" passes, while "Q===" fails at
            // index 1, as 1 + 2 is less than 4. The next branch rejects a letter after padding, as
            // in "QQ=A".
            if (i + 2 < text.size()) return std::nullopt;
            ++padding;
        } else if (padding || !(g_ascii_isalnum(c) || c == '+' || c == '/')) {
            return std::nullopt;
        }
    }
    gsize size = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &size);
    std::string result(reinterpret_cast<const char*>(bytes), size);
    g_free(bytes);
    return result;
}

// The address for libsoup, which connects web sockets through http and https addresses.
std::optional<std::string> socketAddress(const std::string& text) {
    GUri* uri = g_uri_parse(text.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr);
    if (!uri) return std::nullopt;
    gchar* lower = g_ascii_strdown(g_uri_get_scheme(uri), -1);
    std::string scheme = lower;
    g_free(lower);
    std::optional<std::string> result;
    // Only ws and wss with a non-empty host are accepted, so an http address given by the
    // extension yields nothing. User info, port, path, query and fragment are carried over
    // unchanged.
    if ((scheme == "ws" || scheme == "wss") && g_uri_get_host(uri) && *g_uri_get_host(uri)) {
        GUri* web = g_uri_build(g_uri_get_flags(uri), scheme == "ws" ? "http" : "https", g_uri_get_userinfo(uri),
                                g_uri_get_host(uri), g_uri_get_port(uri), g_uri_get_path(uri), g_uri_get_query(uri),
                                g_uri_get_fragment(uri));
        gchar* built = g_uri_to_string(web);
        result = built;
        g_free(built);
        g_uri_unref(web);
    }
    g_uri_unref(uri);
    return result;
}

template <typename Handler>
SignalConnection connectWeak(gpointer instance, const char* signal, Handler handler, const WeakRelay& relay) {
    // Each handler gets its own heap copy of the weak reference, which the closure's destroy
    // function deletes when the handler is disconnected.
    return SignalConnection(
        instance, g_signal_connect_data(
                      instance, signal, G_CALLBACK(handler), new WeakRelay(relay),
                      [](gpointer data, GClosure*) { delete static_cast<WeakRelay*>(data); }, GConnectFlags(0)));
}

}  // namespace

// NativePorts compares a port's application name with this set to choose the relay over a host
// program.
const std::set<std::string>& WebSocketRelay::names() {
    static const std::set<std::string> names{"korvalin.websocket", "vur.websocket"};
    return names;
}

std::shared_ptr<WebSocketRelay> WebSocketRelay::make(std::shared_ptr<engine::MessagePort> port,
                                                     std::function<void()> ended, Logger logger) {
    std::shared_ptr<WebSocketRelay> relay(new WebSocketRelay(std::move(port), std::move(ended), std::move(logger)));
    WeakRelay weak = relay;
    relay->port_->setMessageHandler([weak](const Json& message) {
        // Anything but an object is replaced by an empty one, which handle ignores for want of a
        // type; the field lookups further on can thus count on an object.
        if (auto self = weak.lock()) self->handle(message.is_object() ? message : Json::object());
    });
    relay->port_->setDisconnectHandler([weak] {
        if (auto self = weak.lock()) self->end();
    });
    return relay;
}

WebSocketRelay::WebSocketRelay(std::shared_ptr<engine::MessagePort> port, std::function<void()> ended, Logger logger)
    : port_(std::move(port)), ended_(std::move(ended)), logger_(std::move(logger)) {}

WebSocketRelay::~WebSocketRelay() {
    // After end() there is no connection left and this does nothing; it matters for a relay
    // released without that call.
    releaseConnection(true);
    if (cancellable_) g_cancellable_cancel(cancellable_.get());
}

gushort WebSocketRelay::closeCode(const Json& code) {
    if (!code.is_number_integer()) return SOUP_WEBSOCKET_CLOSE_NORMAL;
    auto value = code.get<std::int64_t>();
    // These are the codes a web page may pass when it closes a socket. So 3000 and 4999 are kept,
    // while 1001, 2999, a string or a fraction become 1000.
    if (value == 1000 || (value >= 3000 && value <= 4999)) return static_cast<gushort>(value);
    return SOUP_WEBSOCKET_CLOSE_NORMAL;
}

std::string WebSocketRelay::closeReason(const std::string& reason) {
    // The reason travels as a C string, so it also ends at a NUL.
    std::string cut = reason.substr(0, std::min(reason.find('\0'), reason.size()));
    // A control frame carries at most 125 bytes, and the close code takes two of them.
    if (cut.size() <= 123) return cut;
    std::size_t end = 123;
    // Back up over continuation bytes to the start of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) --end;
    // With 122 ASCII letters and a two-byte character, byte 123 is a continuation byte, so the cut
    // moves back to 122 and drops the character whole. With 123 letters before it, byte 123 starts
    // the character and the cut stays there.
    return cut.substr(0, end);
}

void WebSocketRelay::handle(const Json& message) {
    auto type = stringField(message, "type");
    if (!type || !ended_) return;
    if (*type == "open") {
        open(message);
    } else if (*type == "send") {
        sendFrame(message);
    } else if (*type == "close") {
        close(message);
    }
}

void WebSocketRelay::open(const Json& message) {
    auto url = stringField(message, "url");
    auto address = url ? socketAddress(*url) : std::nullopt;
    // A relay serves one socket in its life: a second open, even after the first socket closed,
    // ends the whole connection, as does an address that cannot be used.
    if (opened_ || !address) {
        end();
        return;
    }
    // Set before connecting, so that frames sent in the meantime are queued and not dropped.
    opened_ = true;
    std::vector<std::string> protocols;
    if (auto found = message.find("protocols"); found != message.end() && found->is_array()) {
        for (const auto& protocol : *found) {
            if (!protocol.is_string()) {
                // One entry that is not a string discards the whole list: "chat" followed by 5
                // asks for no protocol at all.
                protocols.clear();
                break;
            }
            protocols.push_back(protocol.get<std::string>());
        }
    }
    std::vector<char*> protocolList;
    // The pointers are taken only once the vector is complete, because its growth would move the
    // strings and leave earlier pointers dangling.
    for (auto& protocol : protocols) protocolList.push_back(protocol.data());
    protocolList.push_back(nullptr);

    session_ = GObjectRef<SoupSession>::adopt(soup_session_new());
    // Kept as a member so that close, end and the destructor can give up a connection attempt
    // still under way.
    cancellable_ = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    auto request = GObjectRef<SoupMessage>::adopt(soup_message_new("GET", address->c_str()));
    if (!request) {
        failed();
        return;
    }
    soup_session_websocket_connect_async(
        session_.get(), request.get(), nullptr, protocols.empty() ? nullptr : protocolList.data(), G_PRIORITY_DEFAULT,
        cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<WeakRelay> weak(static_cast<WeakRelay*>(data));
            GError* error = nullptr;
            auto connection = GObjectRef<SoupWebsocketConnection>::adopt(
                soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error));
            if (error) g_error_free(error);
            auto self = weak->lock();
            if (!self || !self->ended_) {
                // The relay ended while the handshake was completing, so nobody would own this
                // socket; it is closed here before the reference goes.
                if (connection && soup_websocket_connection_get_state(connection.get()) == SOUP_WEBSOCKET_STATE_OPEN)
                    soup_websocket_connection_close(connection.get(), SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
                return;
            }
            if (connection) {
                self->connected(std::move(connection));
            } else {
                // A cancelled attempt arrives here too, which is how a close during opening gets
                // its did-fail and did-close.
                self->failed();
            }
        },
        new WeakRelay(weak_from_this()));
}

void WebSocketRelay::connected(GObjectRef<SoupWebsocketConnection> held) {
    connection_ = std::move(held);
    SoupWebsocketConnection* connection = connection_.get();
    // Replaces libsoup's default limit on incoming messages.
    soup_websocket_connection_set_max_incoming_payload_size(connection, maxIncomingMessage);
    auto weak = weak_from_this();
    // The handlers are attached before anything is written, so an answer to the queued frames
    // finds them in place.
    handlers_.push_back(connectWeak(
        connection, "message",
        +[](SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer data) {
            if (auto self = static_cast<WeakRelay*>(data)->lock())
                self->received(static_cast<SoupWebsocketDataType>(type), bytes);
        },
        weak));
    handlers_.push_back(connectWeak(
        connection, "error",
        +[](SoupWebsocketConnection*, GError*, gpointer data) {
            if (auto self = static_cast<WeakRelay*>(data)->lock()) self->failed();
        },
        weak));
    handlers_.push_back(connectWeak(
        connection, "closed",
        +[](SoupWebsocketConnection*, gpointer data) {
            if (auto self = static_cast<WeakRelay*>(data)->lock()) self->closed();
        },
        weak));
    const char* protocol = soup_websocket_connection_get_protocol(connection);
    // Sent ahead of the queued frames, so the extension learns that the socket is open before any
    // reply; an empty protocol means the server chose none.
    send({{"type", "did-open"}, {"protocol", protocol ? protocol : ""}});
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& frame : waiting) write(frame.type, frame.data);
}

void WebSocketRelay::sendFrame(const Json& message) {
    // Frames before the first open or after the reported end are dropped without an error.
    if (!opened_ || finished_) return;
    Frame frame;
    // Text wins when a message carries both fields. Without text the frame is binary: "QQ==" sends
    // the single byte 'A', and missing or malformed base64 sends an empty frame.
    if (auto text = stringField(message, "text")) {
        frame = {SOUP_WEBSOCKET_DATA_TEXT, *text};
    } else {
        auto base64 = stringField(message, "base64");
        frame = {SOUP_WEBSOCKET_DATA_BINARY, base64 ? decodeBase64(*base64).value_or("") : ""};
    }
    if (!connection_) {
        waiting_.push_back(std::move(frame));  // the socket is still opening
        return;
    }
    write(frame.type, frame.data);
}

void WebSocketRelay::write(SoupWebsocketDataType type, const std::string& data) {
    // Between a close and its "closed" signal finished_ is still false, so a late frame can get
    // this far; it is logged and dropped.
    if (soup_websocket_connection_get_state(connection_.get()) != SOUP_WEBSOCKET_STATE_OPEN) {
        logger_.error(category, "Sending over a WebSocket failed: The socket is not open.");
        return;
    }
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    soup_websocket_connection_send_message(connection_.get(), type, bytes);
    g_bytes_unref(bytes);
}

void WebSocketRelay::close(const Json& message) {
    if (!opened_ || finished_) return;
    // A message without a code counts as a normal closure.
    auto code = closeCode(message.value("code", Json(1000)));
    auto reason = stringField(message, "reason");
    if (!connection_) {
        // Still opening: give up the attempt, which reports the failure.
        g_cancellable_cancel(cancellable_.get());
        return;
    }
    // Only starts the closing handshake; did-close is sent by closed once the connection signals
    // it. A repeated close finds the state changed and does nothing. The temporary reason string
    // lives until the call returns.
    if (soup_websocket_connection_get_state(connection_.get()) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_close(connection_.get(), code, reason ? closeReason(*reason).c_str() : nullptr);
}

void WebSocketRelay::received(SoupWebsocketDataType type, GBytes* bytes) {
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (type == SOUP_WEBSOCKET_DATA_TEXT) {
        // The explicit size keeps zero bytes inside the text, and an empty payload may come with a
        // null pointer.
        send({{"type", "did-receive"}, {"text", std::string(data ? data : "", size)}});
    } else {
        // Binary data travels as base64 because JSON has no byte type: the bytes 0, 1, 2 become
        // "AAEC".
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(data), size);
        send({{"type", "did-receive"}, {"base64", encoded}});
        g_free(encoded);
    }
}

void WebSocketRelay::failed() {
    // An "error" signal may be followed by "closed"; whichever comes first reports the end, and
    // this flag silences the other.
    if (finished_) return;
    finished_ = true;
    waiting_.clear();
    send({{"type", "did-fail"}});
    // 1006 is the code reserved for a connection lost without a close frame; it is reported
    // locally and not sent on the wire.
    send({{"type", "did-close"}, {"code", 1006}, {"reason", ""}});
}

void WebSocketRelay::closed() {
    if (finished_) return;
    // Without a close frame from the server the connection was lost.
    gushort code = soup_websocket_connection_get_close_code(connection_.get());
    if (code == 0) {
        failed();
        return;
    }
    finished_ = true;
    const char* data = soup_websocket_connection_get_close_data(connection_.get());
    // The peer's bytes may not be valid UTF-8, which JSON strings must be, so invalid ones are
    // replaced.
    gchar* reason = g_utf8_make_valid(data ? data : "", -1);
    send({{"type", "did-close"}, {"code", code}, {"reason", reason}});
    g_free(reason);
}

void WebSocketRelay::send(const Json& message) {
    // Copied, because the completion may run after the relay is gone.
    Logger logger = logger_;
    port_->sendMessage(message, [logger](const std::optional<std::string>& error) {
        if (error) logger.error(category, "Relaying a WebSocket message failed: " + *error);
    });
}

void WebSocketRelay::releaseConnection(bool goingAway) {
    if (!connection_) return;
    auto held = std::exchange(connection_, {});
    SoupWebsocketConnection* connection = held.get();
    // Dropped before closing, so the "closed" signal of this socket no longer reaches the relay
    // and no did-close follows.
    handlers_.clear();
    if (goingAway && soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN) {
        soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        // The connection lives on until the closing handshake is done: its
        // "closed" handler holds the last reference.
        g_object_ref(connection);
        g_signal_connect(connection, "closed", G_CALLBACK(+[](SoupWebsocketConnection* done, gpointer) {
                             g_object_unref(done);
                         }),
                         nullptr);
    }
}

void WebSocketRelay::end() {
    if (!ended_) return;
    auto ended = std::move(ended_);
    // Emptied before the steps below, so a disconnect handler called from within finds the relay
    // ended and returns.
    ended_ = nullptr;
    auto keep = shared_from_this();  // the closure releases the last strong hold
    if (cancellable_) g_cancellable_cancel(cancellable_.get());
    releaseConnection(true);
    port_->disconnect();
    // Comes last: under NativePorts this closure erases the relay's entry, and only `keep` holds
    // the object until the method returns.
    ended();
}

}  // namespace korvalin

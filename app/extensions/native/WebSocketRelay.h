#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/Log.h"
#include "common/GObjectRef.h"
#include "common/SignalConnection.h"
#include "extensions/engine/MessagePort.h"

namespace korvalin {

// A native messaging host built into the browser: it opens one web socket
// for an extension and carries its traffic as JSON messages over the
// extension's port. From the extension: {"type": "open", "url", "protocols"},
// {"type": "send", "text" | "base64"}, {"type": "close", "code", "reason"}.
// To the extension: "did-open" (with "protocol"), "did-receive" ("text" or
// "base64"), "did-close" ("code", "reason") and "did-fail". Main thread only.
class WebSocketRelay : public std::enable_shared_from_this<WebSocketRelay> {
public:
    // Incoming messages above this size fail the socket.
    static constexpr gsize maxIncomingMessage = 1024 * 1024;
    // The host names served by the relay instead of a program.
    static const std::set<std::string>& names();

    // Binds a relay to `port`; `ended` runs once when it ends.
    static std::shared_ptr<WebSocketRelay> make(std::shared_ptr<engine::MessagePort> port, std::function<void()> ended,
                                                Logger logger = Logger());
    ~WebSocketRelay();
    WebSocketRelay(const WebSocketRelay&) = delete;
    WebSocketRelay& operator=(const WebSocketRelay&) = delete;

    // Ends once: closes the socket with 1001, disconnects the port and calls
    // the ending closure.
    void end();

    // The close code a "close" command sends: 1000 or 3000–4999 as given,
    // anything else as 1000 (other codes are the protocol's own).
    static gushort closeCode(const nlohmann::json& code);
    // At most 123 bytes (what a close frame holds), cut at a character boundary.
    static std::string closeReason(const std::string& reason);

private:
    WebSocketRelay(std::shared_ptr<engine::MessagePort> port, std::function<void()> ended, Logger logger);
    void handle(const nlohmann::json& message);
    void open(const nlohmann::json& message);
    void sendFrame(const nlohmann::json& message);
    void close(const nlohmann::json& message);
    void connected(GObjectRef<SoupWebsocketConnection> connection);
    void failed();
    void closed();
    void received(SoupWebsocketDataType type, GBytes* bytes);
    void write(SoupWebsocketDataType type, const std::string& data);
    void send(const nlohmann::json& message);
    void releaseConnection(bool goingAway);

    struct Frame {
        SoupWebsocketDataType type;
        std::string data;
    };

    std::shared_ptr<engine::MessagePort> port_;
    std::function<void()> ended_;
    Logger logger_;
    bool opened_ = false;    // an "open" was taken; a relay serves one socket
    bool finished_ = false;  // the socket's end was reported
    GObjectRef<SoupSession> session_;
    GObjectRef<GCancellable> cancellable_;
    GObjectRef<SoupWebsocketConnection> connection_;
    std::vector<SignalConnection> handlers_;  // on connection_
    std::vector<Frame> waiting_;  // sent before the socket opened
};

}  // namespace korvalin

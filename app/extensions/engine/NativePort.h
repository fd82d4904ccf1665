#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "extensions/engine/MessagePort.h"

namespace korvalin {

// The bridge's side of a native connection: the extension's messages go to
// the serving program (kept until it installs its handler), the program's
// messages and its disconnect (with the reason, when there is one) go back
// through the functions given.
class NativePort : public engine::MessagePort, public std::enable_shared_from_this<NativePort> {
public:
    // Made with make_shared: it keeps itself alive while it calls out.
    using Disconnected = std::function<void(const std::optional<std::string>& error)>;
    NativePort(std::string name, std::function<void(const Json&)> deliver, Disconnected disconnected);

    const std::optional<std::string>& applicationIdentifier() const override { return name_; }
    void setMessageHandler(std::function<void(const Json&)> handler) override;
    void setDisconnectHandler(std::function<void()> handler) override;
    void sendMessage(const Json& message, Delivered done) override;
    void disconnect() override;
    void disconnect(const std::string& error) override;

    // The extension's side.
    void post(const Json& message);
    // The extension disconnected or went away; the program hears it once,
    // as soon as it has a disconnect handler.
    void extensionDisconnected();

private:
    void close(const std::optional<std::string>& error);

    std::optional<std::string> name_;
    std::function<void(const Json&)> deliver_;
    Disconnected disconnected_;
    std::function<void(const Json&)> messageHandler_;
    std::function<void()> disconnectHandler_;
    std::vector<Json> waiting_;
    bool closed_ = false;          // either side ended the connection
    bool extensionGone_ = false;   // ... and it was the extension
};

}  // namespace korvalin

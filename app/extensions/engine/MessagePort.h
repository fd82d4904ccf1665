#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace korvalin::engine {

// One native connection of an extension as the program serving it sees it:
// the name the extension asked for, the extension's messages in, messages
// out to the extension, and the end of the connection from either side.
// Main thread only.
class MessagePort {
public:
    using Json = nlohmann::json;
    // Gets the reason when a message could not be delivered, nothing otherwise.
    using Delivered = std::function<void(const std::optional<std::string>& error)>;

    virtual ~MessagePort() = default;

    // The host name the extension connected to.
    virtual const std::optional<std::string>& applicationIdentifier() const = 0;
    // Called with each message from the extension (null stands for no message).
    virtual void setMessageHandler(std::function<void(const Json&)> handler) = 0;
    // Called once when the extension disconnects.
    virtual void setDisconnectHandler(std::function<void()> handler) = 0;
    virtual void sendMessage(const Json& message, Delivered done) = 0;
    // Ends the connection from the program's side; the disconnect handler is not called.
    virtual void disconnect() = 0;
    // Ends the connection from the program's side and tells the extension why.
    virtual void disconnect(const std::string& error) {
        (void)error;
        disconnect();
    }
};

// Answers an extension's native connection: `done` gets nothing when a server
// now serves the port, else the error the extension sees. `extension` is the
// unique ID of the extension's context.
using NativeConnector = std::function<void(const std::string& extension, std::shared_ptr<MessagePort> port,
                                           std::function<void(const std::optional<std::string>& error)> done)>;

}  // namespace korvalin::engine

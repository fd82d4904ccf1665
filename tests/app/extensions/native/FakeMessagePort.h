#pragma once

#include <optional>
#include <string>
#include <vector>

#include "extensions/engine/MessagePort.h"

namespace korvalin::apptest {

// A port whose extension side the test plays: it records what the server
// sends and how often it disconnects, and passes the test's messages on.
class FakeMessagePort : public engine::MessagePort {
public:
    explicit FakeMessagePort(std::optional<std::string> name = std::nullopt) : name_(std::move(name)) {}

    const std::optional<std::string>& applicationIdentifier() const override { return name_; }
    void setMessageHandler(std::function<void(const Json&)> handler) override { messageHandler = std::move(handler); }
    void setDisconnectHandler(std::function<void()> handler) override { disconnectHandler = std::move(handler); }
    void sendMessage(const Json& message, Delivered done) override {
        received.push_back(message);
        done(deliveryError);
    }
    void disconnect() override { ++disconnects; }
    void disconnect(const std::string& error) override {
        ++disconnects;
        disconnectError = error;
    }

    // The extension's side.
    void post(const Json& message) {
        if (messageHandler) messageHandler(message);
    }
    void disconnectFromExtension() {
        if (disconnectHandler) disconnectHandler();
    }

    std::function<void(const Json&)> messageHandler;
    std::function<void()> disconnectHandler;
    std::vector<Json> received;
    int disconnects = 0;
    std::optional<std::string> disconnectError;
    std::optional<std::string> deliveryError;

private:
    std::optional<std::string> name_;
};

}  // namespace korvalin::apptest

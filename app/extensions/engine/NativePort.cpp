/*
 * Links the extension's side of a connection with the program serving it. post feeds the program's
 * handler, or a queue until there is one, and sendMessage goes the other way through deliver_.
 * Whichever side ends the connection first sets closed_, after which messages no longer pass.
 */
#include "extensions/engine/NativePort.h"

namespace korvalin {

NativePort::NativePort(std::string name, std::function<void(const Json&)> deliver, Disconnected disconnected)
    : name_(std::move(name)), deliver_(std::move(deliver)), disconnected_(std::move(disconnected)) {}

void NativePort::setMessageHandler(std::function<void(const Json&)> handler) {
    messageHandler_ = std::move(handler);
    // The queue is emptied before the handlers run, so a handler that sets another one does not
    // replay it.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& message : waiting)
        if (messageHandler_) messageHandler_(message);
}

void NativePort::setDisconnectHandler(std::function<void()> handler) { disconnectHandler_ = std::move(handler); }

void NativePort::sendMessage(const Json& message, Delivered done) {
    if (closed_) {
        if (done) done("The port is disconnected.");
        return;
    }
    auto keep = shared_from_this();  // delivering may release the last hold elsewhere
    deliver_(message);
    if (done) done(std::nullopt);
}

void NativePort::disconnect() { close(std::nullopt); }

void NativePort::disconnect(const std::string& error) { close(error); }

void NativePort::close(const std::optional<std::string>& error) {
    if (closed_) return;
    auto keep = shared_from_this();
    closed_ = true;
    waiting_.clear();
    // Taken out before the call, so what it captured is released when this returns, even if the
    // port lives on.
    auto disconnected = std::move(disconnected_);
    disconnected_ = nullptr;
    if (disconnected) disconnected(error);
}

void NativePort::post(const Json& message) {
    if (closed_) return;
    if (messageHandler_) {
        messageHandler_(message);
    } else {
        waiting_.push_back(message);
    }
}

void NativePort::extensionDisconnected() {
    if (closed_ && !extensionGone_) return;  // the program ended it first
    auto keep = shared_from_this();
    closed_ = extensionGone_ = true;
    waiting_.clear();
    // The extension ended the connection itself, so it is not told of it.
    disconnected_ = nullptr;
    auto handler = std::move(disconnectHandler_);
    disconnectHandler_ = nullptr;
    if (handler) handler();
}

}  // namespace korvalin

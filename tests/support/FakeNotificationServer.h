#pragma once

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvalin {

// A freedesktop notification server (org.freedesktop.Notifications) on the
// test's session bus, on a thread and connection of its own (the program asks
// it synchronously), with the capabilities given. It keeps what it is asked to
// show, closes on request, and reports closes and clicks as a desktop does,
// when the test says the user made them.
class FakeNotificationServer {
public:
    // One notification on the "screen".
    struct Shown {
        std::uint32_t id = 0;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;  // keys and labels, in turn
    };
    // The reasons of a close, as the server reports them.
    static constexpr std::uint32_t expired = 1, dismissedByUser = 2, closedByCall = 3;

    explicit FakeNotificationServer(std::vector<std::string> capabilities);
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer&) = delete;
    FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

    // Every body it was asked to show, in order, replaced ones included.
    std::vector<std::string> bodies();
    // What it shows now, in the order first shown.
    std::vector<Shown> shown();
    // How many closes the program asked for.
    int closeCalls();
    // Takes a shown notification off the screen for `reason` and says so.
    void close(std::uint32_t id, std::uint32_t reason);
    // The user clicked the notification's action `key` ("default": its body).
    void invoke(std::uint32_t id, const std::string& key);

private:
    void serve();
    void handle(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
    void emitClosed(std::uint32_t id, std::uint32_t reason);

    std::vector<std::string> capabilities_;
    std::mutex mutex_;
    std::vector<std::string> bodies_;
    std::vector<Shown> shown_;
    std::uint32_t lastID_ = 0;
    int closeCalls_ = 0;
    GDBusConnection* bus_ = nullptr;
    std::atomic<bool> ready_ = false;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

}  // namespace korvalin

#pragma once

#include <gio/gio.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Log.h"
#include "common/GObjectRef.h"
#include "extensions/NativeMessaging.h"
#include "extensions/engine/MessagePort.h"

namespace korvalin {

// A native messaging host program serving one extension port: started with
// the extension's origin as its only argument, it gets the extension's
// messages as frames on its standard input and answers with frames on its
// standard output (its standard error stays the browser's). Reads and writes
// run asynchronously on the main context and never block it; frames are
// written one at a time in the order the extension sent them. A host that
// stops reading fills its queue and loses its connection.
class NativeHost : public std::enable_shared_from_this<NativeHost> {
public:
    // Messages to a host above this size are dropped (the connection stays).
    static constexpr std::size_t maxMessage = 64u * 1024 * 1024;
    // Frames waiting for a host that does not keep up: a message that finds
    // either bound reached disconnects the port with `notReadingError`.
    static constexpr std::size_t maxWaitingBytes = 64u * 1024 * 1024;
    static constexpr std::size_t maxWaitingFrames = 10'000;
    static constexpr const char* notReadingError = "The native messaging host is not reading its messages.";
    // How long an ended host has to exit after SIGTERM before it gets SIGKILL.
    static constexpr std::chrono::milliseconds grace{2000};

    // Starts `program` and binds it to `port`; `ended` runs once when the
    // connection ends. Throws Error when the program cannot be started.
    static std::shared_ptr<NativeHost> start(const std::filesystem::path& program, const std::string& origin,
                                             std::shared_ptr<engine::MessagePort> port, std::function<void()> ended,
                                             Logger logger = Logger());
    ~NativeHost();
    NativeHost(const NativeHost&) = delete;
    NativeHost& operator=(const NativeHost&) = delete;

    // Ends the connection once: ends the program (SIGTERM, then SIGKILL after
    // `grace`), disconnects the port (telling the extension `error` when
    // given) and calls the ending closure.
    void end(const std::optional<std::string>& error = std::nullopt);

private:
    NativeHost(GSubprocess* process, std::shared_ptr<engine::MessagePort> port, std::function<void()> ended,
               Logger logger);
    void readNext();
    void receive(std::string_view bytes);
    void send(const nlohmann::json& message);
    void writeNext();

    GObjectRef<GSubprocess> process_;
    GObjectRef<GCancellable> cancellable_;
    std::shared_ptr<engine::MessagePort> port_;
    NativeMessaging::Reader reader_;
    std::function<void()> ended_;
    std::deque<std::string> writes_;  // frames waiting for the one in flight
    std::size_t waitingBytes_ = 0;    // ... and their size
    bool writing_ = false;
    Logger logger_;
};

}  // namespace korvalin

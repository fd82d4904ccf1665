/*
 * Runs a native messaging program as a child process and carries messages between its pipes and an
 * extension port. After start has wired the port, readNext and receive form a loop from the
 * program's output to the port, while send queues frames that writeNext passes on one by one. Both
 * directions share one cancellable and the closure ended_, which doubles as the state: while it is
 * set the connection is open, and end() clears it before doing anything else. Callbacks that
 * arrive later see it empty and return.
 */
#include "extensions/native/NativeHost.h"

#include <gio/gunixoutputstream.h>
#include <glib-unix.h>

#include "base/Error.h"
#include "extensions/native/ProcessEnding.h"

namespace korvalin {

namespace {

constexpr std::string_view category = "NativeHost";
constexpr gsize readSize = 64 * 1024;

// Async callbacks hold the host weakly, so a host that has gone is not revived.
using WeakHost = std::weak_ptr<NativeHost>;

}  // namespace

std::shared_ptr<NativeHost> NativeHost::start(const std::filesystem::path& program, const std::string& origin,
                                              std::shared_ptr<engine::MessagePort> port, std::function<void()> ended,
                                              Logger logger) {
    // GSubprocess wants a null-terminated list, and the strings are borrowed from the parameters,
    // which outlive the spawn.
    const gchar* argv[] = {program.c_str(), origin.c_str(), nullptr};
    GError* error = nullptr;
    auto launcher = GObjectRef<GSubprocessLauncher>::adopt(
        g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE)));
    // Runs in the child between fork and exec, so the program is tied to the browser before its
    // own code starts.
    g_subprocess_launcher_set_child_setup(launcher.get(), dieWithParent, nullptr, nullptr);
    auto* process = g_subprocess_launcher_spawnv(launcher.get(), argv, &error);
    if (process) {
        // Writes must never wait for the host: a full pipe makes them wait on the main context instead.
        auto* input = g_subprocess_get_stdin_pipe(process);
        if (!g_unix_set_fd_nonblocking(g_unix_output_stream_get_fd(G_UNIX_OUTPUT_STREAM(input)), TRUE, &error)) {
            // Spawned but unusable: the program is killed and its pointer cleared, so this failure
            // leaves through the same throw below, with `error` already set by the failed call.
            g_subprocess_force_exit(process);
            g_clear_object(&process);
        }
    }
    if (!process) {
        std::string message = error->message;
        g_error_free(error);
        throw Error(message);
    }
    // The constructor is private, so make_shared cannot be used. The host adopts the reference the
    // spawn returned; the handlers are attached only afterwards because weak references need a
    // shared owner.
    std::shared_ptr<NativeHost> host(new NativeHost(process, std::move(port), std::move(ended), std::move(logger)));
    WeakHost weak = host;
    // The host owns the port, so a strong capture in the port's handlers would form a cycle and
    // neither would be freed.
    host->port_->setMessageHandler([weak](const nlohmann::json& message) {
        if (auto self = weak.lock()) self->send(message);
    });
    host->port_->setDisconnectHandler([weak] {
        if (auto self = weak.lock()) self->end();
    });
    host->readNext();
    return host;
}

NativeHost::NativeHost(GSubprocess* process, std::shared_ptr<engine::MessagePort> port, std::function<void()> ended,
                       Logger logger)
    : process_(GObjectRef<GSubprocess>::adopt(process)),
      cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new())),
      port_(std::move(port)),
      ended_(std::move(ended)),
      logger_(std::move(logger)) {}

// Reached with ended_ still set only when end() never ran. That method cannot be called here,
// since shared_from_this throws once the last owner is gone, so the program is ended directly.
NativeHost::~NativeHost() {
    g_cancellable_cancel(cancellable_.get());
    // A host released without end() must not outlive its connection.
    if (ended_) endProcess(process_.get(), grace);
}

// Starts a single read of up to 64 KiB. Only receive asks for the next one, after delivering what
// came, so reads never overlap and the order of the bytes is kept.
void NativeHost::readNext() {
    auto* output = g_subprocess_get_stdout_pipe(process_.get());
    g_input_stream_read_bytes_async(
        output, readSize, G_PRIORITY_DEFAULT, cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes over the heap-allocated weak reference, so it is freed on every return below.
            std::unique_ptr<WeakHost> weak(static_cast<WeakHost*>(data));
            GError* error = nullptr;
            GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
            bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            if (error) g_error_free(error);
            std::string received;
            if (bytes) {
                gsize size = 0;
                auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                // Built with an explicit size because frames carry binary lengths that may contain
                // zero bytes.
                received.assign(raw ? raw : "", size);
                g_bytes_unref(bytes);
            }
            auto self = weak->lock();
            if (!self || cancelled || !self->ended_) return;
            // A failed read counts as the end of the host's output.
            self->receive(received);
        },
        new WeakHost(weak_from_this()));
}

void NativeHost::receive(std::string_view bytes) {
    auto messages = reader_.read(bytes);
    // No list at all ends the connection, whereas an empty list only means that no message is
    // complete yet and reading goes on.
    if (!messages) {
        end();
        return;
    }
    auto keep = shared_from_this();  // the port may end the connection while we deliver
    for (const auto& text : *messages) {
        if (!ended_) return;  // the extension took its answer and left
        // Parsing runs with exceptions off; text that is not JSON is passed on as null instead of
        // ending the connection.
        auto value = nlohmann::json::parse(text, nullptr, false);
        if (value.is_discarded()) value = nullptr;
        // The completion may run after the host is gone, so it holds a copy of the logger and not
        // the host.
        Logger logger = logger_;
        port_->sendMessage(value, [logger](const std::optional<std::string>& error) {
            if (error) logger.error(category, "Relaying a native message failed: " + *error);
        });
    }
    if (ended_) readNext();
}

void NativeHost::send(const nlohmann::json& message) {
    if (!ended_ || message.is_null()) return;
    std::string text;
    try {
        // dump throws, for example, on a string that is not valid UTF-8.
        text = message.dump();
    } catch (const nlohmann::json::exception&) {
        return;  // not serialisable: dropped silently
    }
    if (text.size() > maxMessage) {
        logger_.error(category, "Relaying a native message failed: The message is larger than 64 MiB.");
        return;
    }
    auto frame = *NativeMessaging::frame(text);
    // The bounds are tested before the new frame is added, so the queue may pass the byte limit
    // once: with 60 MiB waiting, a 50 MiB message is still accepted, and the message after it ends
    // the connection if none has left by then. The frame being written is no longer counted.
    if (writes_.size() >= maxWaitingFrames || waitingBytes_ >= maxWaitingBytes) {
        logger_.error(category, std::string("Ending a native host: ") + notReadingError);
        end(notReadingError);
        return;
    }
    waitingBytes_ += frame.size();
    writes_.push_back(std::move(frame));
    writeNext();
}

void NativeHost::writeNext() {
    // Called both for a new frame and after a finished write; writing_ lets only one write run,
    // which keeps the frames whole and in order.
    if (writing_ || writes_.empty() || !ended_) return;
    writing_ = true;
    // The write keeps its own bytes: a cancelled write may still hold them after the host is gone.
    struct Write {
        WeakHost host;
        std::string frame;
    };
    auto* write = new Write{weak_from_this(), std::move(writes_.front())};
    writes_.pop_front();
    // The size is read from the moved string, as the queue's entry is already gone.
    waitingBytes_ -= write->frame.size();
    g_output_stream_write_all_async(
        g_subprocess_get_stdin_pipe(process_.get()), write->frame.data(), write->frame.size(), G_PRIORITY_DEFAULT,
        cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Write> write(static_cast<Write*>(data));
            GError* error = nullptr;
            bool written = g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &error);
            if (error) g_error_free(error);
            auto self = write->host.lock();
            if (!self || !self->ended_) return;
            // Cleared before writeNext, which would otherwise return at once and leave the queue
            // standing.
            self->writing_ = false;
            if (!written) {
                self->end();  // the host has gone
                return;
            }
            self->writeNext();
        },
        write);
}

void NativeHost::end(const std::optional<std::string>& error) {
    if (!ended_) return;
    auto ended = std::move(ended_);
    // A moved-from std::function has no specified state, so it is emptied explicitly. This comes
    // before the port is disconnected: should that call the disconnect handler, the nested end()
    // returns at its first line.
    ended_ = nullptr;
    auto keep = shared_from_this();  // the closure releases the last strong hold
    // Stops the pending read and write together, as both were started with this cancellable.
    g_cancellable_cancel(cancellable_.get());
    writes_.clear();
    waitingBytes_ = 0;
    endProcess(process_.get(), grace);
    if (error) {
        port_->disconnect(*error);
    } else {
        port_->disconnect();
    }
    ended();
}

}  // namespace korvalin

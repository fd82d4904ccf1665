#include "extensions/engine/ExtensionProcesses.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "extensions/engine/ExtensionScheme.h"

namespace korvalin {

namespace {

constexpr const char* watchMessage = "korvalin-memory-watch";
constexpr const char* endedForMemory = "korvalin-ended-for-memory";

// The watch as installed beside the program (bin/../lib/...), else as built.
std::filesystem::path webProcessFolder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto installed = program.parent_path().parent_path() / KORVALIN_WEB_PROCESS_SUBDIR;
        if (std::filesystem::is_directory(installed, error)) return installed;
    }
    return KORVALIN_WEB_PROCESS_BUILD_DIR;
}

}  // namespace

ExtensionProcesses::~ExtensionProcesses() {
    for (const auto& watch : watches_) {
        g_source_remove(watch.source);
        close(watch.pipe);
    }
}

WebKitWebContext* ExtensionProcesses::context() {
    if (context_) return context_.get();
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, memoryLimit_);
    // Past the limit itself, after trying to free memory, the process is ended.
    webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
    context_ = GObjectRef<WebKitWebContext>::adopt(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", settings, nullptr)));
    webkit_memory_pressure_settings_free(settings);
    webkit_web_context_set_web_process_extensions_directory(context_.get(), webProcessFolder().c_str());
    messages_ = SignalConnection(context_.get(), g_signal_connect(context_.get(), "user-message-received",
                                                                  G_CALLBACK(&ExtensionProcesses::onMessage), this));
    // The default context's handler lives as long as the program.
    ExtensionScheme::of(webkit_web_context_get_default()).alsoServe(context_.get());
    return context_.get();
}

void ExtensionProcesses::add(WebKitWebView* view) {
    if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void ExtensionProcesses::remove(WebKitWebView* view) { std::erase(views_, view); }

WebKitWebProcessTerminationReason ExtensionProcesses::reasonFor(WebKitWebView* view,
                                                               WebKitWebProcessTerminationReason reason) {
    return g_object_get_data(G_OBJECT(view), endedForMemory) ? WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT : reason;
}

gboolean ExtensionProcesses::onMessage(WebKitWebContext*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), watchMessage) != 0) return FALSE;
    auto self = static_cast<ExtensionProcesses*>(data);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return FALSE;
    // The list owns the write end from here and closes our copy with it.
    GUnixFDList* handed = g_unix_fd_list_new_from_array(&ends[1], 1);
    const guint64 limit = guint64(self->memoryLimit_) * 1024 * 1024;
    webkit_user_message_send_reply(
        message, webkit_user_message_new_with_fd_list(watchMessage, g_variant_new_uint64(limit), handed));
    g_object_unref(handed);
    const guint source =
        g_unix_fd_add(ends[0], GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &ExtensionProcesses::onWatchSaid, self);
    self->watches_.push_back({ends[0], source});
    return TRUE;
}

gboolean ExtensionProcesses::onWatchSaid(int pipe, GIOCondition, gpointer data) {
    auto self = static_cast<ExtensionProcesses*>(data);
    char said = 0;
    // Nothing to read: the process ended and took its end of the pipe along.
    const bool passed = read(pipe, &said, 1) == 1 && said == 'm';
    std::erase_if(self->watches_, [pipe](const Watch& watch) { return watch.pipe == pipe; });
    close(pipe);
    if (passed) self->endForMemory();
    return G_SOURCE_REMOVE;
}

void ExtensionProcesses::endForMemory() {
    if (views_.empty()) return;
    g_warning("The extension backgrounds' process passed its limit of %u MB; it is ended.", memoryLimit_);
    for (auto view : views_) g_object_set_data(G_OBJECT(view), endedForMemory, GINT_TO_POINTER(1));
    // Ending one view's process ends every background in it.
    auto view = GObjectRef<WebKitWebView>::retain(views_.front());
    webkit_web_view_terminate_web_process(view.get());
}

}  // namespace korvalin

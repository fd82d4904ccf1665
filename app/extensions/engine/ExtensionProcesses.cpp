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
constexpr const char* endedForMemoryKey = "korvalin-ended-for-memory";
constexpr const char* endedWhyKey = "korvalin-ended-why";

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

GObjectRef<WebKitWebView> ExtensionProcesses::makeView(const WebViewConfiguration& configuration) {
    if (!anchor_) {
        // Only the process counts: the page stays blank and takes the Profile's network session,
        // which related views take from it.
        auto settings = GObjectRef<WebKitSettings>::adopt(webkit_settings_new());
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        anchor_ = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(
            g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(), "network-session",
                                           configuration.session.get(), "settings", settings.get(), nullptr))));
        anchorEnded_ = SignalConnection(
            anchor_.get(),
            g_signal_connect(anchor_.get(), "web-process-terminated", G_CALLBACK(&ExtensionProcesses::onEnded), this));
        // (Loading nothing: a page of its own would make the engine put the backgrounds in other processes.)
    }
    // A related view shares its web process. Origins, storage and content
    // managers stay the view's own.
    gpointer view =
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", anchor_.get(), "settings", configuration.settings.get(),
                     "user-content-manager", configuration.userContent.get(), nullptr);
    return GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
}

void ExtensionProcesses::add(WebKitWebView* view) {
    if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void ExtensionProcesses::remove(WebKitWebView* view) { std::erase(views_, view); }

void ExtensionProcesses::onEnded(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto self = static_cast<ExtensionProcesses*>(data);
    // Every background in it ended with it; the emission holds the anchor until it returns.
    self->views_.clear();
    self->anchor_ = {};
}

void ExtensionProcesses::end(const std::string& why) {
    if (!anchor_) return;
    for (auto view : views_) g_object_set_data_full(G_OBJECT(view), endedWhyKey, g_strdup(why.c_str()), g_free);
    // Ending one view's process ends every background in it.
    auto anchor = anchor_;
    webkit_web_view_terminate_web_process(anchor.get());
}

bool ExtensionProcesses::endedForMemory(WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
    return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT || g_object_get_data(G_OBJECT(view), endedForMemoryKey);
}

std::string ExtensionProcesses::whyEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
    if (endedForMemory(view, reason)) return "its web process used too much memory";
    if (auto why = static_cast<const char*>(g_object_get_data(G_OBJECT(view), endedWhyKey))) return why;
    return reason == WEBKIT_WEB_PROCESS_CRASHED ? "its web process crashed" : "its web process was ended";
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
    if (!anchor_) return;
    g_warning("The extension backgrounds' process passed its limit of %u MB; it is ended.", memoryLimit_);
    for (auto view : views_) g_object_set_data(G_OBJECT(view), endedForMemoryKey, GINT_TO_POINTER(1));
    end("its web process used too much memory");
}

}  // namespace korvalin

// Loaded only into the web process that runs extension backgrounds.
//
// The engine holds that process to its memory limit by measuring between
// tasks, on the page's own thread, so a background stuck in one long task
// grows past the limit unchecked. This thread measures from beside it and
// tells the browser through a pipe the browser hands over; the browser then
// ends the process. It only watches: it never touches the engine.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit/webkit-web-process-extension.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace {

constexpr auto interval = std::chrono::milliseconds(100);

// Memory the process itself holds in RAM (resident, less what is mapped from files).
std::uint64_t ownResidentBytes() {
    FILE* file = std::fopen("/proc/self/statm", "re");
    if (!file) return 0;
    unsigned long long size = 0, resident = 0, shared = 0;
    const int read = std::fscanf(file, "%llu %llu %llu", &size, &resident, &shared);
    std::fclose(file);
    if (read != 3 || shared > resident) return 0;
    return (resident - shared) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

void watch(int pipe, std::uint64_t limit) {
    std::thread([pipe, limit] {
        while (ownResidentBytes() <= limit) std::this_thread::sleep_for(interval);
        const char passed = 'm';
        while (write(pipe, &passed, 1) < 0 && errno == EINTR) {
        }
        close(pipe);
    }).detach();
}

void answered(GObject* extension, GAsyncResult* result, gpointer) {
    WebKitUserMessage* reply = webkit_web_process_extension_send_message_to_context_finish(
        WEBKIT_WEB_PROCESS_EXTENSION(extension), result, nullptr);
    if (!reply) return;
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    if (parameters && fds && g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64) &&
        g_unix_fd_list_get_length(fds) == 1) {
        const int pipe = g_unix_fd_list_get(fds, 0, nullptr);
        if (pipe >= 0) watch(pipe, g_variant_get_uint64(parameters));
    }
    g_object_unref(reply);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(WebKitWebProcessExtension* extension) {
    webkit_web_process_extension_send_message_to_context(
        extension, webkit_user_message_new("korvalin-memory-watch", nullptr), nullptr, answered, nullptr);
}

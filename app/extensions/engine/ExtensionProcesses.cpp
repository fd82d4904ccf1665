#include "extensions/engine/ExtensionProcesses.h"

#include <algorithm>

#include "extensions/engine/ExtensionScheme.h"

namespace korvalin {

ExtensionProcesses::~ExtensionProcesses() = default;

WebKitWebContext* ExtensionProcesses::context() {
    if (context_) return context_.get();
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, memoryLimit_);
    // Past the limit itself, after trying to free memory, the process is ended.
    webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
    context_ = GObjectRef<WebKitWebContext>::adopt(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", settings, nullptr)));
    webkit_memory_pressure_settings_free(settings);
    // The default context's handler lives as long as the program.
    ExtensionScheme::of(webkit_web_context_get_default()).alsoServe(context_.get());
    return context_.get();
}

void ExtensionProcesses::add(WebKitWebView* view) {
    if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void ExtensionProcesses::remove(WebKitWebView* view) { std::erase(views_, view); }

}  // namespace korvalin

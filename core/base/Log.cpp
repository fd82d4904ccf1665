/*
 * Supplies the default sink of Logger, which maps the level to GLib's and sends each message as
 * one structured log entry.
 */
#include "base/Log.h"

#include <glib.h>

#include <string>

namespace korvalin {

static GLogLevelFlags glibLevel(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return G_LOG_LEVEL_DEBUG;
        case LogLevel::info: return G_LOG_LEVEL_INFO;
        case LogLevel::warning: return G_LOG_LEVEL_WARNING;
        case LogLevel::error: return G_LOG_LEVEL_CRITICAL;
    }
    return G_LOG_LEVEL_MESSAGE;
}

Logger::Logger()
    : sink_([](LogLevel level, std::string_view category, std::string_view message) {
          // A length of -1 tells GLib that the text ends in NUL, which a string_view need not do,
          // so each is copied into a string that outlives the call.
          std::string domain(bundleIdentifier), cat(category), text(message);
          const GLogField fields[] = {
              {"GLIB_DOMAIN", domain.c_str(), -1},
              {"CATEGORY", cat.c_str(), -1},
              {"MESSAGE", text.c_str(), -1},
          };
          g_log_structured_array(glibLevel(level), fields, G_N_ELEMENTS(fields));
      }) {}

}  // namespace korvalin

#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace korvalin {

inline constexpr std::string_view bundleIdentifier = "io.korvalin.Browser";

enum class LogLevel { debug, info, warning, error };

// Where log messages go. Services take one so tests can read what they logged;
// the default writes GLib structured log entries (domain = the bundle identifier,
// field CATEGORY = the category; the error level is G_LOG_LEVEL_CRITICAL).
class Logger {
public:
    using Sink = std::function<void(LogLevel, std::string_view category, std::string_view message)>;

    Logger();  // GLib structured log
    explicit Logger(Sink sink) : sink_(std::move(sink)) {}

    void log(LogLevel level, std::string_view category, std::string_view message) const {
        if (sink_) sink_(level, category, message);
    }
    void error(std::string_view category, std::string_view message) const { log(LogLevel::error, category, message); }
    void info(std::string_view category, std::string_view message) const { log(LogLevel::info, category, message); }

private:
    Sink sink_;
};

}  // namespace korvalin

/*
 * Goes between local paths and file: addresses through GLib, whose returned strings are held by a
 * unique_ptr that releases them with g_free.
 */
#include "base/FileURL.h"

#include <glib.h>

#include <memory>
#include <string>

namespace korvalin {

namespace {

struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<gchar, GFreeDeleter>;

}  // namespace

URL fileURL(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // Making a path absolute can fail, for instance when the current directory is gone; rooting it
    // at "/" still gives GLib the absolute path it requires.
    if (error) absolute = std::filesystem::path("/") / path;
    OwnedText uri(g_filename_to_uri(absolute.c_str(), nullptr, nullptr));
    // An absolute path always converts; the fallback keeps the function total.
    return *URL::parse(uri ? std::string_view(uri.get()) : std::string_view("file:///"));
}

std::optional<std::filesystem::path> filePath(const URL& url) {
    OwnedText path(g_filename_from_uri(url.absoluteString().c_str(), nullptr, nullptr));
    if (!path) return std::nullopt;
    return std::filesystem::path(path.get());
}

}  // namespace korvalin

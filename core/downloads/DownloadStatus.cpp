/*
 * Turns a download's state and byte counts into one line of text, with GLib writing the sizes.
 */
#include "downloads/DownloadStatus.h"

#include <glib.h>

#include <algorithm>

namespace korvalin {

std::string formattedByteCount(std::int64_t bytes) {
    // A negative count is raised to 0 first; cast to unsigned, it would read as an enormous size.
    gchar* text = g_format_size(static_cast<guint64>(std::max<std::int64_t>(bytes, 0)));
    std::string result = text;
    g_free(text);
    return result;
}

std::string downloadStatus(const Download& download) {
    switch (download.state) {
        case Download::State::downloading:
            if (download.expectedBytes)
                return formattedByteCount(download.receivedBytes) + " of " +
                       formattedByteCount(*download.expectedBytes);
            return formattedByteCount(download.receivedBytes);
        case Download::State::finished: {
            std::string size = formattedByteCount(download.receivedBytes);
            auto host = download.sourceURL ? download.sourceURL->host() : std::nullopt;
            // A download without a source, or whose address has no host, shows its size alone.
            if (!host || host->empty()) return size;
            return size + " \u2014 " + std::string(*host);
        }
        case Download::State::failed:
            return "Failed";
        case Download::State::cancelled:
            return "Cancelled";
    }
    // Reached just for a value outside the enum.
    return {};
}

}  // namespace korvalin

#pragma once

#include <gdkmm/texture.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/LeastRecentlyUsed.h"
#include "base/Lifetime.h"
#include "base/URL.h"
#include "platform/HttpFetcher.h"

namespace korvalin {

// Only web addresses are fetched for favicons: no files, data or other schemes.
bool isFetchableFavicon(const std::optional<URL>& url);

// The application's one source of favicon images: fetches them over
// HTTP(S), decodes them on a worker thread and keeps a small copy of the
// most recently used ones (and of failures), so rows that come and go, in
// any window, do not fetch again. Answers on the main context; never after
// the loader is gone.
class FaviconLoader {
public:
    // Absent when the image could not be had.
    using Done = std::function<void(Glib::RefPtr<Gdk::Texture>)>;

    // Icons kept at once; each is at most 32 × 32 pixels.
    static constexpr std::size_t capacity = 512;

    FaviconLoader();
    ~FaviconLoader();
    FaviconLoader(const FaviconLoader&) = delete;
    FaviconLoader& operator=(const FaviconLoader&) = delete;

    // Answers at once when the image is known (or the address is not
    // fetchable), else once the fetch ends.
    void load(const URL& url, Done done);

private:
    // One image being decoded: the address it came from.
    using Fetch = Lifetime::Guarded<FaviconLoader, std::string>;
    void received(const std::string& url, HttpFetcher::Answer answer);
    static void decode(GTask* task, gpointer, gpointer data, GCancellable*);
    static void decoded(GObject*, GAsyncResult* result, gpointer data);
    void finish(const std::string& url, Glib::RefPtr<Gdk::Texture> image);

    HttpFetcher fetcher_;
    GObjectRef<GCancellable> cancellable_;
    LeastRecentlyUsed<std::string, Glib::RefPtr<Gdk::Texture>> cache_{capacity};
    std::map<std::string, std::vector<Done>> waiting_;
    Lifetime lifetime_;
};

}  // namespace korvalin

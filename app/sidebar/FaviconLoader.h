#pragma once

#include <gdkmm/texture.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/URL.h"

typedef struct _SoupSession SoupSession;
typedef struct _GCancellable GCancellable;

namespace korvalin {

// Only web addresses are fetched for favicons: no files, data or other schemes.
bool isFetchableFavicon(const std::optional<URL>& url);

// Loads favicon images over HTTP(S) and keeps them (and failures) for the
// life of the loader, so rows that come and go do not fetch again. Answers
// on the main context; never after the loader is gone.
class FaviconLoader {
public:
    // Absent when the image could not be had.
    using Done = std::function<void(Glib::RefPtr<Gdk::Texture>)>;

    FaviconLoader();
    ~FaviconLoader();
    FaviconLoader(const FaviconLoader&) = delete;
    FaviconLoader& operator=(const FaviconLoader&) = delete;

    // Answers at once when the image is known (or the address is not
    // fetchable), else once the fetch ends.
    void load(const URL& url, Done done);

private:
    struct Fetch;
    static void fetched(GObject* source, GAsyncResult* result, gpointer data);
    void finish(const std::string& url, Glib::RefPtr<Gdk::Texture> image);

    SoupSession* session_;
    GCancellable* cancellable_;
    std::map<std::string, Glib::RefPtr<Gdk::Texture>> cache_;
    std::map<std::string, std::vector<Done>> waiting_;
    std::shared_ptr<FaviconLoader*> self_;
};

}  // namespace korvalin

/*
 * Fetches icons by address and answers callers through callbacks. load() answers from cache_ where
 * it can; otherwise it queues the callback in waiting_ and the first caller starts the request.
 * fetched() turns the reply into a texture or null, and finish() stores it and answers everyone
 * queued. A weak handle to self_ tells a late reply that the loader is gone.
 */
#include "sidebar/FaviconLoader.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>

namespace korvalin {

namespace {

// Icons are small; a larger body is not an icon worth drawing at 16 points.
constexpr gsize maximumImageBytes = 1024 * 1024;
// Limits each wait on the socket, not the length of the whole fetch.
constexpr guint fetchTimeoutSeconds = 30;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Given both ends, std::equal is false for different lengths, so "http" does not match
    // "https".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

bool isFetchableFavicon(const std::optional<URL>& url) {
    if (!url) return false;
    auto scheme = url->scheme();
    auto host = url->host();
    if (!scheme || !host || host->empty()) return false;
    return equalsIgnoringCase(*scheme, "http") || equalsIgnoringCase(*scheme, "https");
}

struct FaviconLoader::Fetch {
    std::weak_ptr<FaviconLoader*> loader;
    std::string url;
};

FaviconLoader::FaviconLoader()
    : session_(soup_session_new_with_options("timeout", fetchTimeoutSeconds, nullptr)),
      cancellable_(g_cancellable_new()),
      self_(std::make_shared<FaviconLoader*>(this)) {}

FaviconLoader::~FaviconLoader() {
    // Cancelled requests still call fetched() later; with self_ gone first, they find no loader
    // and only free their data.
    self_.reset();
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    g_object_unref(session_);
}

void FaviconLoader::load(const URL& url, Done done) {
    const std::string& key = url.absoluteString();
    if (!isFetchableFavicon(url)) return done({});
    if (auto known = cache_.find(key); known != cache_.end()) return done(known->second);
    auto& waiting = waiting_[key];
    waiting.push_back(std::move(done));
    // Three callers for one address make the size 1, 2 and 3, and only the first goes on to fetch.
    if (waiting.size() > 1) return;

    SoupMessage* message = soup_message_new("GET", key.c_str());
    // An address libsoup cannot parse gives null; finish() records that as a failure and answers
    // the caller just queued.
    if (!message) return finish(key, {});
    soup_session_send_and_read_async(session_, message, G_PRIORITY_LOW, cancellable_, &FaviconLoader::fetched,
                                     new Fetch{self_, key});
    g_object_unref(message);
}

void FaviconLoader::fetched(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the Fetch allocated in load(), so it is freed on every path, cancellation
    // included.
    std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(data));
    GError* error = nullptr;
    GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    auto loader = fetch->loader.lock();
    Glib::RefPtr<Gdk::Texture> image;
    if (loader && body) {
        SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
        guint status = message ? soup_message_get_status(message) : 0;
        if (SOUP_STATUS_IS_SUCCESSFUL(status) && g_bytes_get_size(body) > 0 &&
            g_bytes_get_size(body) <= maximumImageBytes) {
            GdkTexture* texture = gdk_texture_new_from_bytes(body, nullptr);
            // wrap() takes over the new texture's reference, so there is no unref here.
            if (texture) image = Glib::wrap(texture);
        }
    }
    if (body) g_bytes_unref(body);
    g_clear_error(&error);
    if (loader) (*loader)->finish(fetch->url, image);
}

void FaviconLoader::finish(const std::string& url, Glib::RefPtr<Gdk::Texture> image) {
    cache_[url] = image;
    // The queue is moved out before the callbacks run: one that calls load() again for this
    // address is answered from cache_ and cannot change the list being walked.
    auto waiting = std::move(waiting_[url]);
    waiting_.erase(url);
    for (Done& done : waiting) done(image);
}

}  // namespace korvalin

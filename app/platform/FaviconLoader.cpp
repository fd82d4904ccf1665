#include "platform/FaviconLoader.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>

#include "platform/FaviconDecoder.h"

namespace korvalin {

namespace {

// Icons are small; a larger body is not an icon worth drawing at 16 points,
// and it is not even read to the end.
constexpr gsize maximumImageBytes = 1024 * 1024;
constexpr gsize readBytes = 64 * 1024;
constexpr guint fetchTimeoutSeconds = 30;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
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
    GObjectRef<GInputStream> body;
    std::string bytes;
};

FaviconLoader::FaviconLoader()
    : session_(soup_session_new_with_options("timeout", fetchTimeoutSeconds, nullptr)),
      cancellable_(g_cancellable_new()),
      self_(std::make_shared<FaviconLoader*>(this)) {}

FaviconLoader::~FaviconLoader() {
    self_.reset();
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    g_object_unref(session_);
}

void FaviconLoader::load(const URL& url, Done done) {
    const std::string& key = url.absoluteString();
    if (!isFetchableFavicon(url)) return done({});
    if (const auto* known = cache_.find(key)) return done(*known);
    auto& waiting = waiting_[key];
    waiting.push_back(std::move(done));
    if (waiting.size() > 1) return;

    SoupMessage* message = soup_message_new("GET", key.c_str());
    if (!message) return finish(key, {});
    soup_session_send_async(session_, message, G_PRIORITY_LOW, cancellable_, &FaviconLoader::sent,
                            new Fetch{self_, key, {}, {}});
    g_object_unref(message);
}

void FaviconLoader::sent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(data));
    GError* error = nullptr;
    fetch->body = GObjectRef<GInputStream>::adopt(soup_session_send_finish(SOUP_SESSION(source), result, &error));
    g_clear_error(&error);
    auto loader = fetch->loader.lock();
    if (!loader) return;
    SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
    guint status = message ? soup_message_get_status(message) : 0;
    goffset declared = message ? soup_message_headers_get_content_length(soup_message_get_response_headers(message))
                               : 0;
    if (!fetch->body || !SOUP_STATUS_IS_SUCCESSFUL(status) || declared > goffset(maximumImageBytes))
        return (*loader)->finish(fetch->url, {});
    readMore(std::move(fetch));
}

void FaviconLoader::readMore(std::unique_ptr<Fetch> fetch) {
    GInputStream* body = fetch->body.get();
    auto loader = fetch->loader.lock();
    if (!loader) return;
    g_input_stream_read_bytes_async(body, readBytes, G_PRIORITY_LOW, (*loader)->cancellable_,
                                    &FaviconLoader::received, fetch.release());
}

void FaviconLoader::received(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(data));
    GError* error = nullptr;
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    g_clear_error(&error);
    auto loader = fetch->loader.lock();
    if (!loader) {
        if (chunk) g_bytes_unref(chunk);
        return;
    }
    if (!chunk) return (*loader)->finish(fetch->url, {});
    gsize size = 0;
    const char* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
    bool tooLarge = fetch->bytes.size() + size > maximumImageBytes;
    if (!tooLarge) fetch->bytes.append(bytes, size);
    g_bytes_unref(chunk);
    if (tooLarge) {
        g_input_stream_close_async(fetch->body.get(), G_PRIORITY_LOW, nullptr, nullptr, nullptr);
        return (*loader)->finish(fetch->url, {});
    }
    if (size > 0) return readMore(std::move(fetch));
    if (fetch->bytes.empty()) return (*loader)->finish(fetch->url, {});
    (*loader)->startDecoding(std::move(fetch));
}

void FaviconLoader::startDecoding(std::unique_ptr<Fetch> fetch) {
    // Decoding takes time (and a hostile picture would take the window with
    // it); the main thread only gets the small result.
    GTask* task = g_task_new(nullptr, cancellable_, &FaviconLoader::decoded, fetch.get());
    g_task_set_task_data(task, g_bytes_new(fetch->bytes.data(), fetch->bytes.size()),
                         reinterpret_cast<GDestroyNotify>(g_bytes_unref));
    fetch->bytes.clear();
    fetch->body = {};
    fetch.release();  // owned by the answer
    g_task_run_in_thread(task, &FaviconLoader::decode);
    g_object_unref(task);
}

void FaviconLoader::decode(GTask* task, gpointer, gpointer data, GCancellable*) {
    GObjectRef<GdkPixbuf> icon = decodeFavicon(static_cast<GBytes*>(data));
    GdkPixbuf* kept = icon.get();
    if (kept) g_object_ref(kept);
    g_task_return_pointer(task, kept, g_object_unref);
}

void FaviconLoader::decoded(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(data));
    GError* error = nullptr;
    auto icon = GObjectRef<GdkPixbuf>::adopt(static_cast<GdkPixbuf*>(g_task_propagate_pointer(G_TASK(result), &error)));
    g_clear_error(&error);
    auto loader = fetch->loader.lock();
    if (!loader) return;
    Glib::RefPtr<Gdk::Texture> image;
    if (icon) image = Glib::wrap(gdk_texture_new_for_pixbuf(icon.get()));
    (*loader)->finish(fetch->url, image);
}

void FaviconLoader::finish(const std::string& url, Glib::RefPtr<Gdk::Texture> image) {
    cache_.insert(url, image);
    auto waiting = std::move(waiting_[url]);
    waiting_.erase(url);
    for (Done& done : waiting) done(image);
}

}  // namespace korvalin

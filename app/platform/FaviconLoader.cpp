/*
 * Answers favicon requests from a cache, or by a fetch followed by a decode on a worker thread.
 * Requests for an address already under way join its waiting list, so one fetch serves them
 * together. A fetch or decode that ends while the loader lives goes through finish, which caches
 * the outcome, even a failure, before it answers those waiting. Apart from the decode itself, the
 * work stays off the worker thread, so the cache and lists need no lock.
 */
#include "platform/FaviconLoader.h"

#include <algorithm>
#include <cctype>

#include "platform/FaviconDecoder.h"

namespace korvalin {

namespace {

// Icons are small; a larger body is not an icon worth drawing at 16 points,
// and it is not even read to the end.
constexpr gsize maximumImageBytes = 1024 * 1024;
constexpr guint fetchTimeoutSeconds = 30;

// Both ends are given for both texts, so differing lengths compare unequal: "http" does not match
// "https".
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

// The decode tasks share this one cancellable, so a single cancel in the destructor reaches them
// all.
FaviconLoader::FaviconLoader()
    : fetcher_({.timeoutSeconds = fetchTimeoutSeconds, .priority = G_PRIORITY_LOW, .readFailedAnswers = false}),
      cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new())) {}

FaviconLoader::~FaviconLoader() {
    // Cancelling may answer at once: the answer must find the loader gone.
    lifetime_.end();
    g_cancellable_cancel(cancellable_.get());
}

void FaviconLoader::load(const URL& url, Done done) {
    const std::string& key = url.absoluteString();
    if (!isFetchableFavicon(url)) return done({});
    // A found entry may hold a null image: that is a remembered failure, answered without another
    // fetch.
    if (const auto* known = cache_.find(key)) return done(*known);
    auto& waiting = waiting_[key];
    waiting.push_back(std::move(done));
    // Only the first request for an address starts a fetch; later ones wait for its result.
    if (waiting.size() > 1) return;

    if (!fetcher_.get(key, maximumImageBytes,
                      [this, key](HttpFetcher::Answer answer) { received(key, std::move(answer)); }))
        finish(key, {});
}

void FaviconLoader::received(const std::string& url, HttpFetcher::Answer answer) {
    if (answer.outcome != HttpFetcher::Answer::Outcome::complete || !answer.successful() || answer.body.empty())
        return finish(url, {});
    // Decoding takes time (and a hostile picture would take the window with
    // it); the main thread only gets the small result.
    auto* fetch = new Fetch(lifetime_.guard(this, url));  // owned by the answer
    auto task = GObjectRef<GTask>::adopt(g_task_new(nullptr, cancellable_.get(), &FaviconLoader::decoded, fetch));
    // The body is copied because the answer ends with this method while the worker still reads the
    // bytes.
    g_task_set_task_data(task.get(), g_bytes_new(answer.body.data(), answer.body.size()),
                         reinterpret_cast<GDestroyNotify>(g_bytes_unref));
    g_task_run_in_thread(task.get(), &FaviconLoader::decode);
}

void FaviconLoader::decode(GTask* task, gpointer, gpointer data, GCancellable*) {
    GObjectRef<GdkPixbuf> icon = decodeFavicon(static_cast<GBytes*>(data));
    GdkPixbuf* kept = icon.get();
    // The task needs a reference of its own, as the local one is released on return.
    if (kept) g_object_ref(kept);
    g_task_return_pointer(task, kept, g_object_unref);
}

void FaviconLoader::decoded(GObject*, GAsyncResult* result, gpointer data) {
    // Takes the guard back, so it is freed on each path, even when the loader is gone.
    std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(data));
    GError* error = nullptr;
    auto icon = GObjectRef<GdkPixbuf>::adopt(static_cast<GdkPixbuf*>(g_task_propagate_pointer(G_TASK(result), &error)));
    g_clear_error(&error);
    FaviconLoader* loader = fetch->get();
    if (!loader) return;
    Glib::RefPtr<Gdk::Texture> image;
    if (icon) image = Glib::wrap(gdk_texture_new_for_pixbuf(icon.get()));
    loader->finish(fetch->data, image);
}

void FaviconLoader::finish(const std::string& url, Glib::RefPtr<Gdk::Texture> image) {
    cache_.insert(url, image);
    // The list leaves the map before anyone is called, so a callback may call load again without
    // disturbing this loop; the same address is then answered from the cache.
    auto waiting = std::move(waiting_[url]);
    waiting_.erase(url);
    for (Done& done : waiting) done(image);
}

}  // namespace korvalin

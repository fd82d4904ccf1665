/*
 * Runs each GET as a chain of asynchronous steps on a shared session: get starts it, sent checks
 * the status and declared length, readMore and received alternate until the body ends, and answer
 * delivers the outcome. A heap-allocated Request carries the state and passes as a raw pointer
 * through each GLib callback, which takes it back into a unique_ptr at once. Each step checks the
 * guarded fetcher before going on, so a destroyed fetcher ends the chain without calling done.
 */
#include "platform/HttpFetcher.h"

#include <libsoup/soup.h>

namespace korvalin {

namespace {

constexpr gsize readBytes = 64 * 1024;

// Takes ownership of the error and frees it; null gives an empty text.
std::string messageOf(GError* error) {
    std::string text = error ? error->message : "";
    g_clear_error(&error);
    return text;
}

}  // namespace

// One request in flight; it owns itself between the steps.
struct HttpFetcher::Request {
    Lifetime::Guarded<HttpFetcher> fetcher;
    std::uint64_t limit;
    int priority;
    Done done;
    GObjectRef<GInputStream> body;
    unsigned status = 0;
    std::string bytes;
};

HttpFetcher::HttpFetcher(Options options)
    : options_(options),
      session_(GObjectRef<SoupSession>::adopt(
          soup_session_new_with_options("timeout", options.timeoutSeconds, nullptr))),
      cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new())) {}

// Pending operations still finish, with a cancellation error, and their callbacks then free their
// Request.
HttpFetcher::~HttpFetcher() { g_cancellable_cancel(cancellable_.get()); }

bool HttpFetcher::get(const std::string& address, std::uint64_t limit, Done done) {
    auto message = GObjectRef<SoupMessage>::adopt(soup_message_new("GET", address.c_str()));
    // libsoup gives null for an address it cannot parse.
    if (!message) return false;
    soup_session_send_async(session_.get(), message.get(), options_.priority, cancellable_.get(), &HttpFetcher::sent,
                            new Request{lifetime_.guard(this), limit, options_.priority, std::move(done), {}, 0, {}});
    return true;
}

void HttpFetcher::sent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    // The finish call comes before the check of the fetcher, so the result is collected and
    // released even when nobody waits for it.
    request->body = GObjectRef<GInputStream>::adopt(soup_session_send_finish(SOUP_SESSION(source), result, &error));
    HttpFetcher* fetcher = request->fetcher.get();
    if (!fetcher) return g_clear_error(&error);
    if (!request->body) return answer(std::move(request), Answer::Outcome::failed, messageOf(error));
    SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
    request->status = message ? soup_message_get_status(message) : 0;
    if (!fetcher->options_.readFailedAnswers && !SOUP_STATUS_IS_SUCCESSFUL(request->status))
        return answer(std::move(request), Answer::Outcome::complete);
    goffset declared = message ? soup_message_headers_get_content_length(soup_message_get_response_headers(message))
                               : 0;
    // The length is 0 when the server declared none, as with chunked answers; such a body is
    // measured only as it arrives.
    if (declared > 0 && static_cast<std::uint64_t>(declared) > request->limit)
        return answer(std::move(request), Answer::Outcome::tooLarge);
    // The check above keeps this reservation within the limit.
    if (declared > 0) request->bytes.reserve(static_cast<std::size_t>(declared));
    readMore(std::move(request));
}

void HttpFetcher::readMore(std::unique_ptr<Request> request) {
    HttpFetcher* fetcher = request->fetcher.get();
    if (!fetcher) return;
    // Read before the request is handed over: arguments have no order.
    GInputStream* body = request->body.get();
    const int priority = request->priority;
    GCancellable* cancellable = fetcher->cancellable_.get();
    // release gives the Request to the pending read; received takes it back.
    g_input_stream_read_bytes_async(body, readBytes, priority, cancellable, &HttpFetcher::received, request.release());
}

void HttpFetcher::received(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    if (!request->fetcher.get()) {
        g_clear_error(&error);
        if (chunk) g_bytes_unref(chunk);
        return;
    }
    if (!chunk) return answer(std::move(request), Answer::Outcome::failed, messageOf(error));
    gsize size = 0;
    const char* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
    // Declared lengths may lie; what arrives counts.
    bool tooLarge = request->bytes.size() + size > request->limit;
    // Checked before appending, so the limit is never exceeded in memory: with a limit of 100000,
    // a piece of 65536 is kept, and a next one of 40000 would make 105536 and ends the request.
    if (!tooLarge) request->bytes.append(bytes, size);
    g_bytes_unref(chunk);
    if (tooLarge) return answer(std::move(request), Answer::Outcome::tooLarge);
    // An empty piece marks the end of the stream.
    if (size > 0) return readMore(std::move(request));
    answer(std::move(request), Answer::Outcome::complete);
}

void HttpFetcher::answer(std::unique_ptr<Request> request, Answer::Outcome outcome, std::string error) {
    // A body cut short is closed now, so the rest is not read.
    if (request->body && outcome == Answer::Outcome::tooLarge)
        g_input_stream_close_async(request->body.get(), request->priority, nullptr, nullptr, nullptr);
    Answer result{outcome, request->status, {}, std::move(error)};
    // Bytes gathered before a failure or an excess are dropped, so a partial body is not mistaken
    // for a whole one.
    if (outcome == Answer::Outcome::complete) result.body = std::move(request->bytes);
    // The receiver may end the fetcher's owner, and with it the fetcher.
    Done done = std::move(request->done);
    // done was moved out first, so the stream and the guard can be released before the callback
    // runs, and nothing here is touched after it.
    request.reset();
    done(std::move(result));
}

}  // namespace korvalin

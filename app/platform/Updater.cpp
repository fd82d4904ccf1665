#include "platform/Updater.h"

#include <libsoup/soup.h>

namespace korvalin {

namespace {

struct Request {
    std::weak_ptr<Updater*> updater;
};

}  // namespace

Updater::Updater(std::string feed, std::string runningVersion)
    : feed_(std::move(feed)),
      runningVersion_(std::move(runningVersion)),
      session_(soup_session_new_with_options("timeout", timeoutSeconds, nullptr)),
      cancellable_(g_cancellable_new()),
      self_(std::make_shared<Updater*>(this)) {}

Updater::~Updater() {
    self_.reset();
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    g_object_unref(session_);
}

Updater::Result Updater::resultOf(std::string_view feed, const std::string& runningVersion) {
    std::optional<UpdateOffer> offer = UpdateOffer::parse(feed);
    if (!offer) return Failed{"The update feed can't be read."};
    if (!UpdateOffer::isNewer(offer->version, runningVersion)) return UpToDate{};
    return *offer;
}

void Updater::check(Done done) {
    if (checking_) return;
    // The feed decides what the user is offered: it is read over https only.
    SoupMessage* message = g_str_has_prefix(feed_.c_str(), "https://") ? soup_message_new("GET", feed_.c_str())
                                                                         : nullptr;
    checking_ = true;
    done_ = std::move(done);
    checkingChanged.emit();
    if (!message) return finish(Failed{"The update feed is not an https address."});
    soup_session_send_and_read_async(session_, message, G_PRIORITY_DEFAULT, cancellable_, &Updater::received,
                                     new Request{self_});
    g_object_unref(message);
}

void Updater::received(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    auto updater = request->updater.lock();
    if (!updater) {
        g_clear_error(&error);
        if (body) g_bytes_unref(body);
        return;
    }
    SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
    const guint status = message ? soup_message_get_status(message) : 0;
    Result outcome = UpToDate{};
    if (!body) {
        outcome = Failed{error ? error->message : "The update feed can't be reached."};
    } else if (!SOUP_STATUS_IS_SUCCESSFUL(status)) {
        outcome = Failed{"The update feed answered with status " + std::to_string(status) + "."};
    } else {
        gsize size = 0;
        const char* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
        outcome = size > maximumFeedBytes ? Result(Failed{"The update feed is too large."})
                                          : resultOf(std::string_view(bytes, size), (*updater)->runningVersion_);
    }
    g_clear_error(&error);
    if (body) g_bytes_unref(body);
    (*updater)->finish(outcome);
}

void Updater::finish(const Result& result) {
    Done done = std::exchange(done_, nullptr);
    checking_ = false;
    checkingChanged.emit();
    if (done) done(result);
}

}  // namespace korvalin

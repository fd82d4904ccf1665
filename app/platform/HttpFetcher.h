#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Lifetime.h"
#include "common/GObjectRef.h"

typedef struct _SoupSession SoupSession;

namespace korvalin {

// Fetches addresses over HTTP(S) into memory: one session, one GET at a time
// per call, read in pieces so that no more than a caller's limit is ever
// held. Answers on the main context, never after the fetcher is gone.
class HttpFetcher {
public:
    struct Answer {
        enum class Outcome {
            complete,  // `body` holds all of the answer
            failed,    // the transport failed; `error` says why when it could
            tooLarge,  // the answer says or proves it is larger than the limit
        };
        Outcome outcome = Outcome::failed;
        // The answer's status, when one came.
        unsigned status = 0;
        std::string body;
        std::string error;

        bool successful() const { return status >= 200 && status < 300; }
    };
    using Done = std::function<void(Answer)>;

    struct Options {
        unsigned timeoutSeconds;
        int priority = G_PRIORITY_DEFAULT;
        // When false, an answer with a status other than success ends the
        // request before its body is read; it completes with an empty body.
        bool readFailedAnswers = true;
    };

    explicit HttpFetcher(Options options);
    ~HttpFetcher();
    HttpFetcher(const HttpFetcher&) = delete;
    HttpFetcher& operator=(const HttpFetcher&) = delete;

    // False, and `done` never runs, when `address` is not one to fetch.
    bool get(const std::string& address, std::uint64_t limit, Done done);

private:
    struct Request;
    static void sent(GObject* source, GAsyncResult* result, gpointer data);
    static void received(GObject* source, GAsyncResult* result, gpointer data);
    static void readMore(std::unique_ptr<Request> request);
    static void answer(std::unique_ptr<Request> request, Answer::Outcome outcome, std::string error = {});

    Options options_;
    GObjectRef<SoupSession> session_;
    GObjectRef<GCancellable> cancellable_;
    // Last, so that it ends first.
    Lifetime lifetime_;
};

}  // namespace korvalin

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/HttpFetcher.h"
#include "support/StoreServer.h"

namespace korvalin {
namespace {

using Answer = HttpFetcher::Answer;
using Outcome = HttpFetcher::Answer::Outcome;

// Turns the main context until `done` holds, for a minute at most.
bool turnUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    return done();
}

std::optional<Answer> fetch(HttpFetcher& fetcher, const std::string& address, std::uint64_t limit) {
    std::optional<Answer> answer;
    EXPECT_TRUE(fetcher.get(address, limit, [&](Answer given) { answer = std::move(given); }));
    EXPECT_TRUE(turnUntil([&] { return answer.has_value(); })) << "no answer from " << address;
    return answer;
}

TEST(HttpFetcher, ReadsBodiesWithinTheLimitWhateverTheyDeclare) {
    testing::StoreServer server;
    const std::string big(200 * 1024, 'x');  // more than one read
    server.answers["/small"] = {"hello"};
    server.answers["/declared"] = {big};
    server.answers["/streamed"] = {big, true};
    struct Case {
        const char* path;
        std::uint64_t limit;
        Outcome outcome;
        std::string body;
    } cases[] = {
        {"/small", 5, Outcome::complete, "hello"},
        {"/small", 4, Outcome::tooLarge, ""},
        {"/declared", big.size(), Outcome::complete, big},
        {"/declared", 100 * 1024, Outcome::tooLarge, ""},
        // No length is declared: what arrives is counted. (The test server
        // never ends a chunked answer, so only the cut is asked of it.)
        {"/streamed", 100 * 1024, Outcome::tooLarge, ""},
    };
    HttpFetcher fetcher({.timeoutSeconds = 30});
    for (const auto& c : cases) {
        auto answer = fetch(fetcher, server.url(c.path), c.limit);
        ASSERT_TRUE(answer) << c.path;
        EXPECT_EQ(answer->outcome, c.outcome) << c.path << " within " << c.limit;
        EXPECT_EQ(answer->status, 200u) << c.path;
        EXPECT_EQ(answer->body.size(), c.body.size()) << c.path << " within " << c.limit;
        EXPECT_TRUE(answer->body == c.body) << c.path;
    }
}

TEST(HttpFetcher, ReportsStatusesTransportFailuresAndAddressesItCannotFetch) {
    testing::StoreServer server;
    HttpFetcher reading({.timeoutSeconds = 30});
    HttpFetcher skipping({.timeoutSeconds = 30, .readFailedAnswers = false});
    for (HttpFetcher* fetcher : {&reading, &skipping}) {
        auto missing = fetch(*fetcher, server.url("/missing"), 1024);
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->outcome, Outcome::complete);
        EXPECT_EQ(missing->status, 404u);
        EXPECT_FALSE(missing->successful());
    }

    // Nothing listens on the port of a server that is gone.
    std::string closed;
    {
        testing::StoreServer gone;
        closed = gone.url("/");
    }
    auto refused = fetch(reading, closed, 1024);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->outcome, Outcome::failed);
    EXPECT_FALSE(refused->error.empty());

    EXPECT_FALSE(reading.get("not an address", 1024, [](Answer) { ADD_FAILURE() << "answered"; }));
}

TEST(HttpFetcher, NeverAnswersOnceGone) {
    testing::StoreServer server;
    server.answers["/page"] = {"page"};
    auto fetcher = std::make_unique<HttpFetcher>(HttpFetcher::Options{.timeoutSeconds = 30});
    bool answered = false;
    // The fetcher goes while the server handles its request.
    server.onRequest = [&](const std::string&) { fetcher.reset(); };
    ASSERT_TRUE(fetcher->get(server.url("/page"), 1024, [&](Answer) { answered = true; }));
    ASSERT_TRUE(turnUntil([&] { return !fetcher; }));
    // A later request through another fetcher has ended, and with it any work of the first.
    server.onRequest = nullptr;
    HttpFetcher later({.timeoutSeconds = 30});
    EXPECT_TRUE(fetch(later, server.url("/page"), 1024));
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace korvalin

#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
#include <string>
#include <vector>

#include "extensions/engine/ParsedInOrder.h"

namespace korvalin {
namespace {

// Turns the main loop until `done` holds or a generous time has passed.
template <typename Condition>
bool turnUntil(Condition done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    return done();
}

std::string large(const std::string& tag) {
    return nlohmann::json{{"tag", tag}, {"pad", std::string(ParsedInOrder::parsedAtOnce, 'x')}}.dump();
}

TEST(ParsedInOrderTest, SmallTextsWaitBehindALargeOneParsedOnAWorker) {
    ParsedInOrder parsing;
    std::vector<std::string> heard;
    auto note = [&](nlohmann::json value) {
        heard.push_back(value.is_discarded() ? "not json" : value.value("tag", std::string("?")));
    };
    // Alone, a small text is delivered at once.
    parsing.add(R"({"tag": "first"})", note);
    EXPECT_EQ(heard, std::vector<std::string>{"first"});
    parsing.add(large("big"), note);
    parsing.add(R"({"tag": "after"})", note);
    parsing.add("{not json", note);
    parsing.add(large("bigger"), note);
    EXPECT_EQ(heard.size(), 1u);  // the small ones wait for the large one before them
    ASSERT_TRUE(turnUntil([&] { return heard.size() == 5; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "big", "after", "not json", "bigger"}));
    EXPECT_EQ(parsing.waiting(), 0u);
}

TEST(ParsedInOrderTest, DeliversNothingOnceItHasGone) {
    int heard = 0;
    {
        ParsedInOrder parsing;
        parsing.add(large("big"), [&](nlohmann::json) { ++heard; });
    }
    // The worker's parse still finishes; its answer finds the owner gone.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace korvalin

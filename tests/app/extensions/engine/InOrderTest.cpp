#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "extensions/engine/DumpedInOrder.h"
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

nlohmann::json largeValue(const std::string& tag) {
    return {{"tag", tag}, {"pad", std::string(DumpedInOrder::dumpedAtOnce, 'x')}};
}

TEST(DumpedInOrderTest, ALargeValueIsWrittenOffTheMainThreadAndWhatFollowsWaitsForIt) {
    DumpedInOrder writing;
    std::vector<std::string> heard;
    auto note = [&](std::string text) { heard.push_back(text.substr(0, 20)); };
    writing.add({{"tag", "first"}}, '!', note);
    EXPECT_EQ(heard, std::vector<std::string>{"!{\"tag\":\"first\"}"});
    // A value that a slow walk would count whole: one array of many small members.
    nlohmann::json wide = nlohmann::json::array();
    for (int i = 0; i < 100000; ++i) wide.push_back(i);
    writing.add(largeValue("big"), '!', note);
    writing.add({{"tag", "after"}}, '!', note);
    writing.add(std::move(wide), '!', note);
    EXPECT_EQ(heard.size(), 1u);  // nothing large was written here, and the small one waits behind it
    ASSERT_TRUE(turnUntil([&] { return heard.size() == 4; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"!{\"tag\":\"first\"}", "!{\"pad\":\"xxxxxxxxxxx",
                                               "!{\"tag\":\"after\"}", "![0,1,2,3,4,5,6,7,8,"}));
    EXPECT_EQ(writing.waiting(), 0u);
}

TEST(DumpedInOrderTest, SmallValuesAreToldApartFromLargeOnesWithoutWalkingThemWhole) {
    EXPECT_TRUE(DumpedInOrder::isSmall({{"a", {1, 2, "three"}}}, 100));
    EXPECT_FALSE(DumpedInOrder::isSmall(std::string(200, 'x'), 100));
    EXPECT_FALSE(DumpedInOrder::isSmall(nlohmann::json::array({std::string(60, 'x'), std::string(60, 'y')}), 100));
}

}  // namespace
}  // namespace korvalin

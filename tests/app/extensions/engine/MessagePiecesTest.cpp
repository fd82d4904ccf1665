#include <gtest/gtest.h>

#include "base/Error.h"
#include "extensions/engine/MessagePieces.h"

namespace korvalin {
namespace {

constexpr const char* tooLarge = "too large";

std::string more(const std::string& key, const std::string& text) {
    return "\x1e" + key + "\n" + text;
}
std::string last(const std::string& key, const std::string& text) {
    return "\x1d" + key + "\n" + text;
}

TEST(MessagePiecesTest, PiecesOfEachContextMakeItsTextAndWholeTextsPass) {
    MessagePieces pieces(100, 1000);
    int view = 0, otherView = 0;
    EXPECT_EQ(pieces.add(&view, R"({"kind":"call"})", tooLarge), R"({"kind":"call"})");
    // Two contexts of one view, and one of another view that names the same key, interleaved.
    EXPECT_EQ(pieces.add(&view, more("a 7", "[1,"), tooLarge), std::nullopt);  // saying its whole length
    EXPECT_EQ(pieces.add(&view, more("b", "\"x"), tooLarge), std::nullopt);
    EXPECT_EQ(pieces.add(&otherView, more("a", "{\"z\""), tooLarge), std::nullopt);
    EXPECT_EQ(pieces.add(&view, more("a", "2,"), tooLarge), std::nullopt);
    EXPECT_EQ(pieces.add(&view, last("b", "y\""), tooLarge), "\"xy\"");
    EXPECT_EQ(pieces.add(&view, last("a", "3]"), tooLarge), "[1,2,3]");
    EXPECT_EQ(pieces.add(&otherView, last("a", ":0}"), tooLarge), "{\"z\":0}");
    EXPECT_EQ(pieces.held(), 0u);
}

TEST(MessagePiecesTest, ATextPastItsBoundIsRefusedAndForgotten) {
    MessagePieces pieces(10, 15);
    int view = 0, otherView = 0;
    EXPECT_THROW(pieces.add(&view, std::string(11, 'x'), tooLarge), Error);
    pieces.add(&view, more("a", "123456"), tooLarge);
    try {
        pieces.add(&view, more("a", "12345"), tooLarge);
        FAIL() << "a text of 11 bytes passed";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), tooLarge);
    }
    EXPECT_EQ(pieces.held(), 0u);
    // The text starts anew; a view holds no more than its bound over all its texts.
    pieces.add(&view, more("a", "12345678"), tooLarge);
    EXPECT_THROW(pieces.add(&view, more("b", "12345678"), tooLarge), Error);
    EXPECT_EQ(pieces.add(&otherView, last("b", "12345678"), tooLarge), "12345678");
    // A view that goes takes its pieces along; a piece without a key is no message.
    pieces.drop(&view);
    EXPECT_EQ(pieces.held(), 0u);
    EXPECT_THROW(pieces.add(&view,
                            "\x1d"
                            "no key",
                            tooLarge),
                 Error);
}

}  // namespace
}  // namespace korvalin

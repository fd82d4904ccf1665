#include <gtest/gtest.h>

#include "extensions/engine/AnswerPieces.h"

namespace korvalin {
namespace {

// Takes a long answer as a page does: the first piece, then each next one by its number.
std::string taken(AnswerPieces& pieces, const void* view, std::string first, int& count) {
    std::string whole;
    for (std::string piece = std::move(first);; ++count) {
        if (piece[0] == AnswerPieces::lastMark || piece[0] == '\x1f') return whole + piece.substr(1);
        EXPECT_EQ(piece[0], AnswerPieces::moreMark);
        auto newline = piece.find('\n');
        whole += piece.substr(newline + 1);
        auto next = pieces.next(view, "\x1c" + piece.substr(1, newline - 1));
        if (!next) return "lost at " + std::to_string(whole.size());
        piece = std::move(*next);
    }
}

TEST(AnswerPiecesTest, ALongAnswerGoesInPiecesCutBetweenCharactersToItsOwnViewOnly) {
    AnswerPieces pieces;
    int view = 0, otherView = 0;
    EXPECT_EQ(pieces.first(&view, "\x1f{\"short\":1}"), "\x1f{\"short\":1}");
    // Two bytes a character, a byte off the pieces' edges, so a cut in the middle of one shows.
    const std::string text = "\"" + [] {
        std::string wide;
        for (int i = 0; i < 1500000; ++i) wide += "\xc3\xa9";
        return wide;
    }() + "\"";
    auto first = pieces.first(&view, '\x1f' + text);
    ASSERT_EQ(first[0], AnswerPieces::moreMark);
    EXPECT_EQ(first.back(), '\xa9');  // the piece ends after a whole character
    auto number = first.substr(1, first.find('\n') - 1);
    EXPECT_EQ(pieces.next(&otherView, "\x1c" + number), std::nullopt);
    EXPECT_EQ(pieces.next(&view,
                          "\x1c"
                          "999"),
              std::nullopt);
    EXPECT_EQ(pieces.next(&view, "{\"kind\":\"call\"}"), std::nullopt);
    int count = 0;
    EXPECT_EQ(taken(pieces, &view, first, count), text);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(pieces.held(), 0u);
    // A view that goes takes its answers along.
    pieces.first(&view, '\x1f' + text);
    EXPECT_GT(pieces.held(), 0u);
    pieces.drop(&view);
    EXPECT_EQ(pieces.held(), 0u);
}

}  // namespace
}  // namespace korvalin

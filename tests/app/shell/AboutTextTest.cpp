/*
 * Checks the text of the About window: the version line, and the cutting of release notes into
 * bold, bullet and plain lines. Both functions are pure, so the tests compare their results
 * directly.
 */
#include <gtest/gtest.h>

#include "shell/AboutText.h"

namespace korvalin {
namespace {

using Line = AboutText::Line;
using Kind = Line::Kind;

TEST(AboutText, VersionLineKeepsEmptyPartsInPlace) {
    EXPECT_EQ(AboutText::versionLine("0.1.0", "12"), "Version 0.1.0 (12)");
    EXPECT_EQ(AboutText::versionLine("0.1.0", ""), "Version 0.1.0 ()");
}

TEST(AboutText, LinesAreCutAtEveryBreakAndKeepOnlyTheirOwnRules) {
    // The breaks used here are LF, CRLF, vertical tab, form feed, and the UTF-8 bytes of U+0085,
    // U+2028 and U+2029. A marker counts only at the start of a line and with its space, so the
    // indented dash, -dash and ###tight stay plain.
    const std::string body =
        "### Added\n"
        "\n"
        "- Settings\r\n"
        "-dash kept\v"
        "plain *not emphasised*\f"
        "next\xC2\x85line\xE2\x80\xA8sep\xE2\x80\xA9para\n"
        " - indented\n"
        "###tight\n"
        "- ";
    // The blank line after the heading leaves no entry, but the final dash and space do: the
    // marker makes it a bullet with empty text.
    EXPECT_EQ(AboutText::lines(body), (std::vector<Line>{
                                          {Kind::bold, "Added"},
                                          {Kind::bullet, "Settings"},
                                          {Kind::plain, "-dash kept"},
                                          {Kind::plain, "plain *not emphasised*"},
                                          {Kind::plain, "next"},
                                          {Kind::plain, "line"},
                                          {Kind::plain, "sep"},
                                          {Kind::plain, "para"},
                                          {Kind::plain, " - indented"},
                                          {Kind::plain, "###tight"},
                                          {Kind::bullet, ""},
                                      }));
    EXPECT_TRUE(AboutText::lines("\n\r\n").empty());
}

}  // namespace
}  // namespace korvalin

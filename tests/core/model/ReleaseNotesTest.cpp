/*
 * Checks how release notes in Markdown are cut into sections, each a heading with its body, and
 * which section is then shown for a version. Parsing comes first and settles lines, headings and
 * blank edges; the lookup works on its result and prefers unreleased changes when there are some.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/ReleaseNotes.h"

using namespace korvalin;
using Section = ReleaseNotes::Section;

TEST(ReleaseNotesTest, CutsTheTextIntoSectionsAtSecondLevelHeadings) {
    // A heading needs white space after exactly two hash signs, so "###" and "##Not" lines stay in
    // the body. Blank lines at the start and end of a body go, while those inside keep their
    // spaces.
    const char* markdown =
        "# Release notes\n"
        "Lines before the first section are dropped.\n"
        "##   1.2.0 (2025-03-01)\t \n"
        "\n"
        "  \t\n"
        "First paragraph.\n"
        "\n"
        "### Fixes\n"
        "- one\n"
        "   \n"
        "##Not a heading\n"
        "## 1.1.0\n"
        "\n"
        "\n"
        "## Empty\n";
    EXPECT_EQ(ReleaseNotes::parse(markdown).sections,
              (std::vector<Section>{
                  {"1.2.0 (2025-03-01)", "First paragraph.\n\n### Fixes\n- one\n   \n##Not a heading"},
                  {"1.1.0", ""},
                  {"Empty", ""},
              }));
    EXPECT_EQ(ReleaseNotes::parse("no heading\nat all").sections, std::vector<Section>{});
    EXPECT_EQ(ReleaseNotes::parse("").sections, std::vector<Section>{});
}

TEST(ReleaseNotesTest, EveryKindOfLineBreakCutsLinesAndBodiesUseLineFeeds) {
    const std::vector<Section> expected{{"1.0", "a\nb\nc\nd\ne\nf\ng\nh"}};
    // A carriage return with its line feed is one break; counted as two, it would leave an empty
    // line between b and c.
    EXPECT_EQ(ReleaseNotes::parse("## 1.0\r\na\rb\r\nc\vd\fe\u0085f\u2028g\u2029h\r\n").sections, expected);
    EXPECT_EQ(ReleaseNotes::parse("## 1.0\ra\rb\rc\rd\re\rf\rg\rh").sections, expected);
}

TEST(ReleaseNotesTest, ShowsUnreleasedChangesElseTheSectionOfTheVersion) {
    const char* withItems =
        "## Unreleased\n- new thing\n"
        "## 1.2.0 2025-03-01\n- fixed\n";
    const char* withoutItems =
        "## Unreleased\n\n  - indented item only\nprose\n"
        "## 1.2.01\n- longer version\n"
        "## 1.2.0 (2025-03-01)\n- fixed\n"
        "## 1.2.0\n- later duplicate\n"
        "##  \n- blank heading\n";
    struct Case {
        const char* markdown;
        const char* version;
        std::optional<Section> expected;
    };
    // The version must match the heading's first word in full: 1.2 finds neither 1.2.0 nor 1.2.01.
    // An indented list item does not count as an unreleased change, and the first of two equal
    // versions wins.
    const Case cases[] = {
        {withItems, "1.2.0", Section{"Unreleased", "- new thing"}},
        {withItems, "9.9", Section{"Unreleased", "- new thing"}},
        {withoutItems, "1.2.0", Section{"1.2.0 (2025-03-01)", "- fixed"}},
        {withoutItems, "1.2.01", Section{"1.2.01", "- longer version"}},
        {withoutItems, "1.2", std::nullopt},
        {withoutItems, "", std::nullopt},
        {"## Unreleased\n\n\n## 2.0\ntext\n", "2.0", Section{"2.0", "text"}},
        {"", "1.0", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReleaseNotes::parse(c.markdown).section(c.version), c.expected)
            << "version [" << c.version << "] in:\n"
            << c.markdown;
    }
}

/*
 * Checks two rules for drops on sidebar rows: where on a row the pointer counts as above it, and
 * which dropped text is taken as an item's ID.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "sidebar/ItemDrop.h"
#include "sidebar/RowDropPlace.h"

namespace korvalin {
namespace {

TEST(RowDropPlace, TheUpperThirtyPercentInsertsAboveTheRestSplits) {
    struct Case {
        double y, height;
        RowDropPlace place;
    };
    // For a height of 100 the border is 30, and 30 itself already splits.
    const Case cases[] = {
        {29, 100, RowDropPlace::above},
        {0, 100, RowDropPlace::above},
        {30, 100, RowDropPlace::split},
        {99, 100, RowDropPlace::split},
        // A row not laid out yet always joins.
        {0, 0, RowDropPlace::split},
        {5, 0, RowDropPlace::split},
    };
    for (const Case& c : cases) EXPECT_EQ(rowDropPlace(c.y, c.height), c.place) << c.y << " of " << c.height;
}

TEST(ItemDrop, OnlyTextThatIsExactlyOneUUIDNamesAnItem) {
    UUID id = UUID::random();
    EXPECT_EQ(droppedItemID(id.string()), id);
    std::string lower = id.string();
    // Taking unsigned char matters, since std::tolower is undefined for negative values other than
    // EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(droppedItemID(lower), id);
    // A valid UUID with a leading space, another line or a second UUID is refused as a whole, not
    // searched for a match.
    for (const std::string& text : {std::string("a word from a page"), std::string("https://example.com/"),
                                    std::string(), "not a uuid\n" + id.string(), id.string() + "\n" + id.string(),
                                    " " + id.string()})
        EXPECT_EQ(droppedItemID(text), std::nullopt) << text;
}

}  // namespace
}  // namespace korvalin

/*
 * Checks the tree that describes how a split divides its area: leaves name tabs, and divisions lay
 * out children along one axis with a size for each. Searching for a neighbour compares the panes
 * this gives, while inserting, removing and resizing return a new tree. Inserting and removing
 * also keep the tree flat, merging a division that sits directly inside one of the same axis. The
 * last tests cover the JSON form: writing refuses sizes that are not finite, and reading repairs
 * poor sizes but rejects a broken structure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "base/Error.h"
#include "model/SplitLayout.h"

using namespace korvalin;

namespace {

// The IDs are fixed, not random, because the JSON tests look for them as text. The insert tests
// use n for the new tab, and other tests use it as an ID the layout does not hold.
const UUID a = *UUID::parse("AAAAAAAA-0000-4000-8000-000000000001");
const UUID b = *UUID::parse("BBBBBBBB-0000-4000-8000-000000000002");
const UUID c = *UUID::parse("CCCCCCCC-0000-4000-8000-000000000003");
const UUID d = *UUID::parse("DDDDDDDD-0000-4000-8000-000000000004");
const UUID e = *UUID::parse("EEEEEEEE-0000-4000-8000-000000000005");
const UUID n = *UUID::parse("0000000A-0000-4000-8000-00000000000F");

SplitLayout leaf(const UUID& id) { return SplitLayout::tab(id); }
// H and V build a horizontal and a vertical division. They take the sizes as given, so a case can
// state lists that are unnormalised, too long or not finite.
SplitLayout H(std::vector<SplitLayout> children, std::vector<double> sizes) {
    return SplitLayout::division(SplitAxis::horizontal, std::move(children), std::move(sizes));
}
SplitLayout V(std::vector<SplitLayout> children, std::vector<double> sizes) {
    return SplitLayout::division(SplitAxis::vertical, std::move(children), std::move(sizes));
}

// The JSON of a leaf, written out by hand so that the tests do not lean on the writer they check.
std::string tabJSON(const UUID& id) { return R"({"tab":{"_0":")" + id.string() + R"("}})"; }

}  // namespace

TEST(SplitLayoutTest, AxisRawValuesAndTabOrder) {
    EXPECT_EQ(rawValue(SplitAxis::horizontal), "horizontal");
    EXPECT_EQ(rawValue(SplitAxis::vertical), "vertical");
    EXPECT_EQ(splitAxisFromRaw("vertical"), SplitAxis::vertical);
    EXPECT_EQ(splitAxisFromRaw("horizontal"), SplitAxis::horizontal);
    EXPECT_FALSE(splitAxisFromRaw("Horizontal"));
    EXPECT_FALSE(splitAxisFromRaw(""));

    SplitLayout layout = H({V({leaf(a), H({leaf(b), leaf(c)}, {0.5, 0.5})}, {0.5, 0.5}), leaf(d)}, {0.5, 0.5});
    EXPECT_EQ(layout.tabIDs(), (std::vector<UUID>{a, b, c, d}));
    EXPECT_EQ(leaf(a).tabIDs(), std::vector<UUID>{a});
}

// A neighbour is a pane that touches the source on the side asked for and overlaps it along that
// edge. The longest overlap wins, and nearly equal ones go to the first in reading order.
TEST(SplitLayoutTest, NeighbourSearch) {
    const SplitLayout pair = H({leaf(a), leaf(b)}, {0.5, 0.5});
    const SplitLayout nested = H({leaf(a), V({leaf(b), leaf(c)}, {0.5, 0.5})}, {0.5, 0.5});
    // The pane c spans the full height, so to its left a overlaps by 0.3 and b by 0.7, and b wins.
    const SplitLayout uneven = H({V({leaf(a), leaf(b)}, {0.3, 0.7}), leaf(c)}, {0.5, 0.5});
    // 0.1 + 0.2 lands a hair past 0.3: b and e share only rounding noise, which must not count.
    const SplitLayout rounding = V({H({leaf(a), leaf(b), leaf(c)}, {0.1, 0.2, 0.7}), H({leaf(d), leaf(e)}, {0.3, 0.7})}, {0.5, 0.5});
    // Overlaps 0.4999999998 and 0.5000000002 are equal within the tolerance, so the first wins.
    const SplitLayout nearTie = H({leaf(a), V({leaf(b), leaf(c)}, {0.5 - 2e-10, 0.5 + 2e-10})}, {0.5, 0.5});
    const SplitLayout clearWin = H({leaf(a), V({leaf(b), leaf(c)}, {0.4999, 0.5001})}, {0.5, 0.5});
    // A pane squeezed to nothing by stored sizes touches its own edges; it is never its own neighbour.
    const SplitLayout squeezed = H({leaf(a), leaf(b)}, {0, 1});

    // The references bind to the layouts above. The temporary leaf in the last case lives as long
    // as the array, because brace initialisation of an aggregate extends its life.
    struct Case {
        const char* name;
        const SplitLayout& layout;
        UUID from;
        SplitEdge toward;
        std::optional<UUID> expected;
    };
    // In the rounding layout, d spans 0 to 0.3. Going up from it, a covers 0.1 and b 0.2, so b
    // wins; going up from e, c covers 0.7 and b just noise.
    const Case cases[] = {
        {"pair right", pair, a, SplitEdge::right, b},
        {"pair left of b", pair, b, SplitEdge::left, a},
        {"pair left edge", pair, a, SplitEdge::left, std::nullopt},
        {"pair top edge", pair, a, SplitEdge::top, std::nullopt},
        {"pair bottom edge", pair, b, SplitEdge::bottom, std::nullopt},
        {"unknown source", pair, n, SplitEdge::right, std::nullopt},
        {"tie goes to the first", nested, a, SplitEdge::right, b},
        {"c left", nested, c, SplitEdge::left, a},
        {"b down", nested, b, SplitEdge::bottom, c},
        {"c up", nested, c, SplitEdge::top, b},
        {"b left", nested, b, SplitEdge::left, a},
        {"largest overlap wins", uneven, c, SplitEdge::left, b},
        {"a right", uneven, a, SplitEdge::right, c},
        {"d up", rounding, d, SplitEdge::top, b},
        {"e up ignores rounding noise", rounding, e, SplitEdge::top, c},
        {"b down", rounding, b, SplitEdge::bottom, d},
        {"c down", rounding, c, SplitEdge::bottom, e},
        {"near tie", nearTie, a, SplitEdge::right, b},
        {"clear win", clearWin, a, SplitEdge::right, c},
        {"squeezed pane", squeezed, a, SplitEdge::right, b},
        {"squeezed pane left", squeezed, a, SplitEdge::left, std::nullopt},
        {"leaf alone", leaf(a), a, SplitEdge::right, std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.layout.pane(test.toward, test.from), test.expected) << test.name;
    }
}

// If the edge lies along the division's axis, the new tab joins that division and takes half of
// its target's size. Otherwise the two form a division of the other axis, half and half, in the
// target's place.
TEST(SplitLayoutTest, Inserting) {
    const SplitLayout pair = H({leaf(a), leaf(b)}, {0.5, 0.5});
    const SplitLayout nested = H({leaf(a), V({leaf(b), leaf(c)}, {0.5, 0.5})}, {0.5, 0.5});
    struct Case {
        const char* name;
        SplitLayout layout;
        SplitEdge at;
        UUID target;
        SplitLayout expected;
    };
    // In the first case b's 0.5 becomes 0.25 for b and 0.25 for n, while a keeps 0.5. In the
    // flattened case the inner 0.5 is shared out by the inner sizes, 0.5 times 0.5, giving 0.25
    // each. The sizes 1, 3, 9 for two children lose the 9, and 1 and 3 are divided by 4.
    const Case cases[] = {
        {"same axis joins the division", pair, SplitEdge::right, b, H({leaf(a), leaf(b), leaf(n)}, {0.5, 0.25, 0.25})},
        {"same axis, new first", pair, SplitEdge::left, b, H({leaf(a), leaf(n), leaf(b)}, {0.5, 0.25, 0.25})},
        {"across the axis nests", pair, SplitEdge::bottom, b, H({leaf(a), V({leaf(b), leaf(n)}, {0.5, 0.5})}, {0.5, 0.5})},
        {"across the axis, new first", pair, SplitEdge::top, a, H({V({leaf(n), leaf(a)}, {0.5, 0.5}), leaf(b)}, {0.5, 0.5})},
        {"leaf alone, left", leaf(a), SplitEdge::left, a, H({leaf(n), leaf(a)}, {0.5, 0.5})},
        {"leaf alone, bottom", leaf(a), SplitEdge::bottom, a, V({leaf(a), leaf(n)}, {0.5, 0.5})},
        {"inner same axis", nested, SplitEdge::bottom, b, H({leaf(a), V({leaf(b), leaf(n), leaf(c)}, {0.25, 0.25, 0.5})}, {0.5, 0.5})},
        {"inner across the axis", nested, SplitEdge::right, c,
         H({leaf(a), V({leaf(b), H({leaf(c), leaf(n)}, {0.5, 0.5})}, {0.5, 0.5})}, {0.5, 0.5})},
        {"no target: unchanged", nested, SplitEdge::right, d, nested},
        {"no target: leaf unchanged", leaf(a), SplitEdge::right, d, leaf(a)},
        // Every division is rebuilt even without a match: sizes normalised, surplus sizes dropped.
        {"no target: rebuilt", H({leaf(a), leaf(b)}, {1, 3, 9}), SplitEdge::right, d, H({leaf(a), leaf(b)}, {0.25, 0.75})},
        {"no target: same axis flattened", H({leaf(a), H({leaf(b), leaf(c)}, {0.5, 0.5})}, {0.5, 0.5}), SplitEdge::right, d,
         H({leaf(a), leaf(b), leaf(c)}, {0.5, 0.25, 0.25})},
        {"empty division kept", H({}, {}), SplitEdge::right, a, H({}, {})},
    };
    for (const Case& test : cases) {
        const SplitLayout before = test.layout;
        EXPECT_EQ(test.layout.inserting(n, test.at, test.target), test.expected) << test.name;
        EXPECT_EQ(test.layout, before) << test.name;
    }
}

// Removing a leaf divides the sizes that remain by their sum. A division left with one child is
// replaced by that child, and a layout left with no leaf gives no value.
TEST(SplitLayoutTest, Removing) {
    // Without b, the vertical division holds just the row of c and d. The row replaces it, then
    // merges into the root, which has the same axis, so its 0.5 splits into 0.25 and 0.25.
    const SplitLayout deep = H({leaf(a), V({leaf(b), H({leaf(c), leaf(d)}, {0.5, 0.5})}, {0.5, 0.5})}, {0.5, 0.5});
    struct Case {
        const char* name;
        SplitLayout layout;
        UUID id;
        std::optional<SplitLayout> expected;
    };
    // Taking b out of 0.5, 0.25, 0.25 leaves a sum of 0.75, so a gets 0.5 / 0.75 = 2/3 and c gets
    // 1/3.
    const Case cases[] = {
        {"share spread by size", H({leaf(a), leaf(b), leaf(c)}, {0.5, 0.25, 0.25}), b, H({leaf(a), leaf(c)}, {2.0 / 3.0, 1.0 / 3.0})},
        {"lone child replaces its division", H({leaf(a), V({leaf(b), leaf(c)}, {0.5, 0.5})}, {0.5, 0.5}), b, H({leaf(a), leaf(c)}, {0.5, 0.5})},
        {"last leaf", leaf(a), a, std::nullopt},
        {"other leaf", leaf(a), b, leaf(a)},
        {"deep", deep, c, H({leaf(a), V({leaf(b), leaf(d)}, {0.5, 0.5})}, {0.5, 0.5})},
        {"collapsed division joins the parent", deep, b, H({leaf(a), leaf(c), leaf(d)}, {0.5, 0.25, 0.25})},
        {"pair down to one", H({leaf(a), leaf(b)}, {0.5, 0.5}), a, leaf(b)},
        {"unknown id", deep, n, deep},
        {"empty division", H({}, {}), a, std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.layout.removing(test.id), test.expected) << test.name;
    }
}

// The path picks a division by child index from the root, and an empty path is the root itself.
// The new sizes must match the number of children, be positive and finite, and have a finite sum;
// otherwise the result is no value, not a partly changed layout.
TEST(SplitLayoutTest, Resizing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const SplitLayout pair = H({leaf(a), leaf(b)}, {0.5, 0.5});
    // The root's sizes are deliberately unnormalised: resizing below must leave them alone.
    const SplitLayout nested = H({leaf(a), V({leaf(b), H({leaf(c), leaf(d)}, {0.5, 0.5})}, {0.5, 0.5})}, {1, 3});
    struct Case {
        const char* name;
        const SplitLayout& layout;
        std::vector<int> path;
        std::vector<double> sizes;
        std::optional<SplitLayout> expected;
    };
    // Sizes may be in any unit because they are divided by their sum: 3 and 1 become 0.75 and
    // 0.25. Path 1, 1 takes the second child twice and so reaches the row of c and d, where 4 and
    // 1 become 0.8 and 0.2. The values 1e308 are finite on their own, but their sum is infinity.
    const Case cases[] = {
        {"any positive unit", pair, {}, {3, 1}, H({leaf(a), leaf(b)}, {0.75, 0.25})},
        {"zero", pair, {}, {1, 0}, std::nullopt},
        {"negative", pair, {}, {-1, 2}, std::nullopt},
        {"NaN", pair, {}, {nan, 1}, std::nullopt},
        {"infinite", pair, {}, {inf, 1}, std::nullopt},
        {"sum overflows", pair, {}, {1e308, 1e308}, std::nullopt},
        {"too many", pair, {}, {1, 1, 1}, std::nullopt},
        {"too few", pair, {}, {1}, std::nullopt},
        {"path to a leaf", pair, {1}, {1, 1}, std::nullopt},
        {"path out of range", pair, {5}, {1, 1}, std::nullopt},
        {"path just past the end", pair, {2}, {1, 1}, std::nullopt},
        {"negative path", pair, {-1}, {1, 1}, std::nullopt},
        {"leaf", leaf(a), {}, {1}, std::nullopt},
        {"inner division", nested, {1}, {1, 3},
         H({leaf(a), V({leaf(b), H({leaf(c), leaf(d)}, {0.5, 0.5})}, {0.25, 0.75})}, {1, 3})},
        {"two levels down", nested, {1, 1}, {2, 2, }, nested},
        {"two levels down, changed", nested, {1, 1}, {4, 1},
         H({leaf(a), V({leaf(b), H({leaf(c), leaf(d)}, {0.8, 0.2})}, {0.5, 0.5})}, {1, 3})},
        {"past a leaf", nested, {0, 0}, {1}, std::nullopt},
        {"wrong count below", nested, {1, 1}, {1, 1, 1}, std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.layout.resizing(test.path, test.sizes), test.expected) << test.name;
    }
}

TEST(SplitLayoutTest, WrittenFormAndRoundTrip) {
    const SplitLayout pair = H({leaf(a), leaf(b)}, {0.5, 0.5});
    const std::string text = pair.jsonText();
    EXPECT_EQ(text.find_first_of(" \n\t"), std::string::npos) << text;
    // Parsed values are compared, so the order of the keys in the text does not matter.
    const auto expected = nlohmann::json::parse(R"({"division":{"_0":"horizontal","_1":[)" + tabJSON(a) + "," + tabJSON(b) + R"(],"sizes":[0.5,0.5]}})");
    EXPECT_EQ(nlohmann::json::parse(text), expected);
    EXPECT_EQ(nlohmann::json::parse(leaf(n).jsonText()), nlohmann::json::parse(tabJSON(n)));
    EXPECT_NE(text.find("AAAAAAAA-0000-4000-8000-000000000001"), std::string::npos);

    // Fractions whose shortest decimal forms are awkward must still read back bit for bit.
    const SplitLayout awkward = V({leaf(a), H({leaf(b), leaf(c), leaf(d)}, {0.1, 1.0 / 3.0, 2.0 / 3.0 - 0.1}), leaf(e)},
                                  {std::nextafter(0.5, 1.0), 5e-324, std::nextafter(0.5, 0.0)});
    // The nextafter calls give the doubles right beside 0.5, and 5e-324 is the smallest positive
    // double, so a digit lost in writing would show. The sizes of each division sum to about 1,
    // and reading must then leave them as they are.
    EXPECT_EQ(SplitLayout::fromJSONText(awkward.jsonText()), awkward);
    EXPECT_EQ(SplitLayout::fromJSON(awkward.json()), awkward);
    EXPECT_EQ(SplitLayout::fromJSONText(leaf(a).jsonText()), leaf(a));
    EXPECT_EQ(SplitLayout::fromJSONText(H({}, {}).jsonText()), H({}, {}));
    // Equality is exact on sizes.
    EXPECT_NE(SplitLayout::fromJSONText(awkward.jsonText()), V({leaf(a), leaf(e)}, {0.5, 0.5}));
    EXPECT_NE(H({leaf(a), leaf(b)}, {0.5, 0.5}), H({leaf(a), leaf(b)}, {0.5, std::nextafter(0.5, 1.0)}));
    EXPECT_NE(H({leaf(a), leaf(b)}, {0.5, 0.5}), V({leaf(a), leaf(b)}, {0.5, 0.5}));
}

TEST(SplitLayoutTest, WritingRefusesNonFiniteSizes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double bad : {nan, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        // The bad size sits in the inner division, so writing must check the whole tree, not just
        // the root. Building such a layout is allowed.
        const SplitLayout inner = V({leaf(a), H({leaf(b), leaf(c)}, {0.5, bad})}, {0.5, 0.5});
        EXPECT_THROW(inner.jsonText(), Error);
        EXPECT_THROW(inner.json(), Error);
    }
    // Sizes that sum to 0 normalise to NaN: the edit goes through, the write refuses it.
    const SplitLayout zeros = H({leaf(a), leaf(b), leaf(c)}, {0, 0, 0});
    // Removing c leaves the sizes 0 and 0, and 0 / 0 is NaN.
    auto removed = zeros.removing(c);
    ASSERT_TRUE(removed);
    EXPECT_THROW(removed->jsonText(), Error);
}

// Poor sizes do not stop a layout from being read. When the list is missing, has the wrong length
// or holds a value that is not a positive number, or its sum overflows, the children get equal
// shares. Usable sizes end up as fractions of their sum.
TEST(SplitLayoutTest, LenientReading) {
    const std::string three = tabJSON(a) + "," + tabJSON(b) + "," + tabJSON(c);
    const double third = 1.0 / 3.0;
    struct Case {
        const char* name;
        std::string text;
        SplitLayout expected;
    };
    // The sizes 2, 6 and 0.5 sum to 8.5, so each is divided by that. One bad entry spoils the
    // whole list: 0, 1, 1 gives thirds, not a zero pane beside two halves.
    const Case cases[] = {
        {"no sizes", R"({"division":{"_0":"vertical","_1":[)" + three + "]}}", V({leaf(a), leaf(b), leaf(c)}, {third, third, third})},
        {"too few sizes", R"({"division":{"_0":"vertical","_1":[)" + three + R"(],"sizes":[0.5,0.5]}})",
         V({leaf(a), leaf(b), leaf(c)}, {third, third, third})},
        {"too many sizes", R"({"division":{"_0":"vertical","_1":[)" + three + R"(],"sizes":[0.5,0.25,0.125,0.125]}})",
         V({leaf(a), leaf(b), leaf(c)}, {third, third, third})},
        {"sizes not numbers", R"({"division":{"_0":"vertical","_1":[)" + three + R"(],"sizes":[1,"2",3]}})",
         V({leaf(a), leaf(b), leaf(c)}, {third, third, third})},
        {"sizes null", R"({"division":{"_0":"vertical","_1":[)" + three + R"(],"sizes":null}})",
         V({leaf(a), leaf(b), leaf(c)}, {third, third, third})},
        {"fractions kept as stored", R"({"division":{"_0":"vertical","_1":[)" + three + R"(],"sizes":[0.2,0.3,0.5]}})",
         V({leaf(a), leaf(b), leaf(c)}, {0.2, 0.3, 0.5})},
        // Hand-edited sizes would lay panes out far outside the window.
        {"sizes scaled to fractions", R"({"division":{"_0":"vertical","_1":[)" + three + R"(],"sizes":[2,6,0.5]}})",
         V({leaf(a), leaf(b), leaf(c)}, {2 / 8.5, 6 / 8.5, 0.5 / 8.5})},
        {"percentages", R"({"division":{"_0":"horizontal","_1":[)" + tabJSON(a) + "," + tabJSON(b) + R"(],"sizes":[50,50]}})",
         H({leaf(a), leaf(b)}, {0.5, 0.5})},
        {"a zero size", R"({"division":{"_0":"vertical","_1":[)" + three + R"(],"sizes":[0,1,1]}})",
         V({leaf(a), leaf(b), leaf(c)}, {third, third, third})},
        {"a negative size", R"({"division":{"_0":"vertical","_1":[)" + three + R"(],"sizes":[-1,1,1]}})",
         V({leaf(a), leaf(b), leaf(c)}, {third, third, third})},
        {"sizes whose sum overflows", R"({"division":{"_0":"vertical","_1":[)" + three + R"(],"sizes":[1e308,1e308,1]}})",
         V({leaf(a), leaf(b), leaf(c)}, {third, third, third})},
        {"no children", R"({"division":{"_0":"horizontal","_1":[]}})", H({}, {})},
        {"keys in any order, extra keys ignored",
         R"({"division":{"sizes":[0.25,0.75],"extra":true,"_1":[)" + tabJSON(a) + R"(,{"tab":{"x":1,"_0":")" + b.string() +
             R"("},"more":[]}],"_0":"horizontal"},"other":{}})",
         H({leaf(a), leaf(b)}, {0.25, 0.75})},
        {"lower-case UUID", R"({"tab":{"_0":"aaaaaaaa-0000-4000-8000-000000000001"}})", leaf(a)},
        {"tab is read first", R"({"division":{"_0":"vertical","_1":[]},"tab":{"_0":")" + c.string() + R"("}})", leaf(c)},
        {"whitespace", " {\n \"tab\" : { \"_0\" : \"" + d.string() + "\" } }\n", leaf(d)},
    };
    for (const Case& test : cases) {
        // Starts as a leaf that none of the cases expects, so a read that assigned nothing could
        // not pass.
        SplitLayout read = leaf(n);
        ASSERT_NO_THROW(read = SplitLayout::fromJSONText(test.text)) << test.name;
        EXPECT_EQ(read, test.expected) << test.name;
    }
}

// A fault in the structure is an error, unlike a fault in the sizes. Broken text, wrong types, an
// unknown axis and too much nesting end in the same DecodingError.
TEST(SplitLayoutTest, DecodingErrors) {
    const std::string id = a.string();
    std::string tooDeep = tabJSON(a);
    // Wraps one leaf in 600 divisions, which is well-formed JSON that the reader must refuse for
    // its depth.
    for (int i = 0; i < 600; ++i) tooDeep = R"({"division":{"_0":"vertical","_1":[)" + tooDeep + "]}}";
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "{"},
        {"empty", ""},
        {"trailing garbage", tabJSON(a) + "x"},
        {"array", "[" + tabJSON(a) + "]"},
        {"string", "\"" + id + "\""},
        {"null", "null"},
        {"neither key", R"({"leaf":{"_0":")" + id + R"("}})"},
        {"tab not an object", R"({"tab":")" + id + R"("})"},
        {"tab without _0", R"({"tab":{"id":")" + id + R"("}})"},
        {"tab _0 a number", R"({"tab":{"_0":1}})"},
        {"tab _0 not a UUID", R"({"tab":{"_0":"AAAAAAAA-0000-4000-8000"}})"},
        {"tab _0 null", R"({"tab":{"_0":null}})"},
        {"division not an object", R"({"division":[]})"},
        {"axis unknown", R"({"division":{"_0":"diagonal","_1":[]}})"},
        {"axis wrong case", R"({"division":{"_0":"Vertical","_1":[]}})"},
        {"axis missing", R"({"division":{"_1":[]}})"},
        {"children missing", R"({"division":{"_0":"vertical","sizes":[]}})"},
        {"children not an array", R"({"division":{"_0":"vertical","_1":{}}})"},
        {"children null", R"({"division":{"_0":"vertical","_1":null}})"},
        {"bad child", R"({"division":{"_0":"vertical","_1":[)" + tabJSON(a) + R"(,{"tab":{}}]}})"},
        {"child not an object", R"({"division":{"_0":"vertical","_1":[1]}})"},
        {"nested too deep", tooDeep},
    };
    for (const auto& [name, text] : cases) {
        // The handler for DecodingError comes first because handlers are tried in order; the
        // general one below then reports errors of another type.
        try {
            SplitLayout::fromJSONText(text);
            ADD_FAILURE() << name << ": read without error";
        } catch (const DecodingError& error) {
            // The message equals that of a default DecodingError, so it does not tell which part
            // of the text was wrong.
            EXPECT_STREQ(error.what(), DecodingError().what()) << name;
        } catch (const std::exception& error) {
            ADD_FAILURE() << name << ": unexpected " << error.what();
        }
    }
    // This entry point takes a value already parsed, so it has to check the top level itself.
    EXPECT_THROW(SplitLayout::fromJSON(nlohmann::json::array()), DecodingError);
}

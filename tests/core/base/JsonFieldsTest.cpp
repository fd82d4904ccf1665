#include <gtest/gtest.h>

#include "base/JsonFields.h"

namespace korvalin {
namespace {

using Json = nlohmann::json;

// What a page or an extension sends may hold any kind where a field is
// expected: only the asked kind is read.
TEST(JsonFields, ReadOnlyTheAskedKind) {
    const Json message = {{"text", "a"}, {"whole", 7}, {"fraction", 1.5}, {"null", nullptr}, {"list", {"x", "y"}}};
    EXPECT_EQ(stringField(message, "text"), "a");
    EXPECT_EQ(integerField(message, "whole"), 7);
    EXPECT_EQ(numberField(message, "whole"), 7.0);
    EXPECT_EQ(numberField(message, "fraction"), 1.5);
    for (const char* key : {"whole", "null", "list", "missing"})
        EXPECT_EQ(stringField(message, key), std::nullopt) << key;
    for (const char* key : {"text", "fraction", "null", "missing"})
        EXPECT_EQ(integerField(message, key), std::nullopt) << key;
    EXPECT_EQ(numberField(message, "text"), std::nullopt);
    // A whole number past the largest signed one is of no kind asked for, never a negative one.
    const Json huge = Json::parse(R"({"edge": 9223372036854775807, "past": 9223372036854775808,
                                      "most": 18446744073709551615, "least": -9223372036854775808})");
    EXPECT_EQ(integerField(huge, "edge"), INT64_MAX);
    EXPECT_EQ(integerField(huge, "least"), INT64_MIN);
    for (const char* key : {"past", "most"}) EXPECT_EQ(integerField(huge, key), std::nullopt) << key;
    // Not an object: no fields, and no exception from the JSON library.
    for (const Json& other : {Json::array({"text"}), Json("text"), Json(3), Json()}) {
        EXPECT_EQ(stringField(other, "text"), std::nullopt);
        EXPECT_EQ(integerField(other, "text"), std::nullopt);
        EXPECT_TRUE(stringListField(other, "text").empty());
    }
}

TEST(JsonFields, AListOfStringsIsAllStringsOrRefusedByName) {
    const Json details = {{"files", {"a.js", "b.js"}}, {"none", nullptr}, {"mixed", {"a.js", 3}}, {"single", "a.js"}};
    EXPECT_EQ(stringListField(details, "files"), (std::vector<std::string>{"a.js", "b.js"}));
    EXPECT_TRUE(stringListField(details, "none").empty());
    EXPECT_TRUE(stringListField(details, "missing").empty());
    for (const char* key : {"mixed", "single"}) {
        try {
            stringListField(details, key);
            ADD_FAILURE() << key << " was read";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), "\"" + std::string(key) + "\" must be a list of strings.");
        }
    }
}

}  // namespace
}  // namespace korvalin

/*
 * Checks an extension's permissions: how they compare, how they are written to and read from JSON,
 * and which warnings they give the user. A permission is either a name or a site pattern, and that
 * case counts everywhere, so the same text gives different permissions, JSON keys and warnings.
 * Reading is looser than writing about spacing, order, escapes and extra keys, but a malformed
 * entry throws DecodingError. Warnings are checked first for one permission at a time and then for
 * sets, where equal and overlapping lines merge.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/Error.h"
#include "model/Extension.h"

using namespace korvalin;
using Permission = Extension::Permission;

TEST(ExtensionTest, NewExtensionIsPinnedWithNoPermissionsAndEqualityIgnoresFillOrder) {
    UUID id = UUID::random();
    Extension extension{id, "Reader"};
    EXPECT_TRUE(extension.isPinned);
    EXPECT_TRUE(extension.allowed.empty());
    EXPECT_TRUE(extension.refused.empty());
    EXPECT_EQ(extension.chromeWebStoreID, std::nullopt);

    Extension other{id, "Reader"};
    // The two loops insert the same three names in different orders, so the comparison below fails
    // if the order of filling leaks into equality.
    for (const char* name : {"tabs", "storage", "history"}) extension.allowed.insert(Permission::named(name));
    for (const char* name : {"history", "tabs", "storage"}) other.allowed.insert(Permission::named(name));
    EXPECT_EQ(extension, other);
    other.refused.insert(Permission::sites("<all_urls>"));
    EXPECT_NE(extension, other);
}

TEST(ExtensionTest, PermissionsCompareByCaseAndExactText) {
    // Four values make three entries: the second named "tabs" is a duplicate, while the site
    // pattern "tabs" and the capitalised "Tabs" are permissions of their own.
    std::set<Permission> permissions{Permission::named("tabs"), Permission::sites("tabs"), Permission::named("Tabs"),
                                     Permission::named("tabs")};
    EXPECT_EQ(permissions.size(), 3u);
    EXPECT_NE(Permission::named("x"), Permission::sites("x"));
    // A hash may collide without being wrong, so this asks for more than std::hash must give: the
    // case has to enter the hash along with the text.
    EXPECT_NE(std::hash<Permission>()(Permission::named("x")), std::hash<Permission>()(Permission::sites("x")));
    EXPECT_EQ(std::hash<Permission>()(Permission::sites("x")), std::hash<Permission>()(Permission::sites("x")));
}

TEST(ExtensionTest, PermissionIsStoredAsCompactSortedJSONWithEscapedSlashes) {
    EXPECT_EQ(Permission::named("tabs").jsonText(), R"({"named":{"_0":"tabs"}})");
    // The payload key differs by case, "_0" for a name and "matching" for a pattern. Slashes are
    // written as \/, so stored text compared byte for byte depends on that escape.
    EXPECT_EQ(Permission::sites("https://*.example.com/*").jsonText(),
              R"({"sites":{"matching":"https:\/\/*.example.com\/*"}})");
    EXPECT_EQ(Permission::jsonText(std::set<Permission>{}), "[]");
    EXPECT_EQ(Permission::jsonText({Permission::named("a\"b\\c")}), R"([{"named":{"_0":"a\"b\\c"}}])");
}

TEST(ExtensionTest, PermissionSetRoundTripsAndReadsAnySpacingOrderAndEscaping) {
    // Covers text that could be lost on the way: angle brackets, slashes, a name and a pattern
    // with equal text, and characters outside ASCII, one of them beyond the 16-bit range.
    std::set<Permission> permissions{Permission::named("tabs"), Permission::named("storage"),
                                     Permission::sites("<all_urls>"), Permission::sites("file:///*"),
                                     Permission::sites("tabs"), Permission::named("caf\u00E9 \U0001F600")};
    EXPECT_EQ(Permission::setFromJSONText(Permission::jsonText(permissions)), permissions);

    std::set<Permission> read = Permission::setFromJSONText(R"( [
        { "sites" : { "matching" : "https://a.example/*" } },
        {"named": {"_0": "tabs", "extra": 1}, "other": null},
        {"sites": {"matching": "https:\/\/a.example\/*"}},
        {"named": {"_0": "\u0074abs"}}
    ] )");
    EXPECT_EQ(read, (std::set<Permission>{Permission::sites("https://a.example/*"), Permission::named("tabs")}));
}

TEST(ExtensionTest, ReadingMalformedPermissionsThrowsDecodingError) {
    const std::string keyCount = "Invalid number of keys found, expected one.";
    struct Case {
        const char* text;
        bool wrongKeyCount;
    };
    // The key count error is for an entry with both known keys or with none; {"other": ...} counts
    // as none because unknown keys are not counted. The other rows fail for another reason: a
    // payload that is missing or of the wrong type, an entry that is no object, a top level that
    // is no array, or text that is not complete JSON.
    const Case cases[] = {
        {R"([{"named":{"_0":"tabs"},"sites":{"matching":"<all_urls>"}}])", true},
        {R"([{}])", true},
        {R"([{"other":{"_0":"tabs"}}])", true},
        {R"([{"named":{}}])", false},
        {R"([{"named":{"_0":3}}])", false},
        {R"([{"named":{"_0":null}}])", false},
        {R"([{"named":"tabs"}])", false},
        {R"([{"sites":{"_0":"<all_urls>"}}])", false},
        {R"(["tabs"])", false},
        {R"({"named":{"_0":"tabs"}})", false},
        {R"([{"named":{"_0":"tabs"}})", false},
        {"", false},
        {"null", false},
    };
    for (const Case& c : cases) {
        try {
            Permission::setFromJSONText(c.text);
            // Reached only if the read above did not throw. It records the failure and lets the
            // loop go on to the remaining cases.
            ADD_FAILURE() << "read without error: " << c.text;
        } catch (const DecodingError& error) {
            if (c.wrongKeyCount) {
                EXPECT_EQ(error.what(), keyCount) << c.text;
            } else {
                // The wording is left open here; it only must not be the key count message, which
                // would point to the wrong cause.
                EXPECT_NE(error.what(), keyCount) << c.text;
            }
        }
    }
    // Reading a single permission takes the bare object instead of an array and keeps the same
    // rule of one known key.
    EXPECT_THROW(Permission::fromJSONText(R"({"named":{"_0":"a"},"sites":{"matching":"b"}})"), DecodingError);
    EXPECT_EQ(Permission::fromJSONText(R"({"sites":{"matching":"b"}})"), Permission::sites("b"));
}

TEST(ExtensionTest, WarningOfOnePermission) {
    struct Case {
        Permission permission;
        std::optional<std::string> expected;
    };
    // Names match exactly, so "Tabs" warns of nothing, and "<all_urls>" warns only as a site
    // pattern. For patterns the host decides: "*" alone as host means all websites, a leading "*."
    // is dropped, the path is ignored and a port is kept, as in localhost:8080. Text without "://"
    // that is not "<all_urls>" gives no warning.
    const Case cases[] = {
        {Permission::named("bookmarks"), "Read and change your bookmarks"},
        {Permission::named("clipboardRead"), "Read data you copy and paste"},
        {Permission::named("clipboardWrite"), "Modify data you copy and paste"},
        {Permission::named("declarativeNetRequest"), "Block content on any page"},
        {Permission::named("declarativeNetRequestWithHostAccess"), "Block content on any page"},
        {Permission::named("downloads"), "Manage your downloads"},
        {Permission::named("geolocation"), "Detect your physical location"},
        {Permission::named("history"), "Read and change your browsing history"},
        {Permission::named("management"), "Manage your apps, extensions, and themes"},
        {Permission::named("nativeMessaging"), "Communicate with cooperating native applications"},
        {Permission::named("notifications"), "Display notifications"},
        {Permission::named("privacy"), "Change your privacy-related settings"},
        {Permission::named("tabs"), "Read your browsing history"},
        {Permission::named("topSites"), "Read a list of your most frequently visited websites"},
        {Permission::named("webNavigation"), "Read your browsing history"},
        {Permission::named("storage"), std::nullopt},
        {Permission::named("Tabs"), std::nullopt},
        {Permission::named("<all_urls>"), std::nullopt},
        {Permission::sites("<all_urls>"), "Read and change your data on all websites"},
        {Permission::sites("*://*/*"), "Read and change your data on all websites"},
        {Permission::sites("https://*/"), "Read and change your data on all websites"},
        {Permission::sites("https://*.example.com/*"), "Read and change your data on example.com"},
        {Permission::sites("https://example.com/path/*"), "Read and change your data on example.com"},
        {Permission::sites("http://localhost:8080"), "Read and change your data on localhost:8080"},
        {Permission::sites("file:///*"), "Read and change your local files"},
        {Permission::sites("*"), std::nullopt},
        {Permission::sites("tabs"), std::nullopt},
        {Permission::sites("HTTPS:/example.com"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.permission.warning(), c.expected) << Permission(c.permission).jsonText();
    }
}

TEST(ExtensionTest, WarningLinesOfASet) {
    using Lines = std::vector<std::string>;
    auto named = [](const char* name) { return Permission::named(name); };
    auto sites = [](const char* pattern) { return Permission::sites(pattern); };

    EXPECT_EQ(Permission::warnings({}), Lines{});
    // Permissions without a warning of their own add no line, not even an empty one.
    EXPECT_EQ(Permission::warnings({named("storage"), sites("*"), named("alarms")}), Lines{});
    // Four permissions give three lines, since "tabs" and "webNavigation" share a text. The line
    // for all websites leads although "browsing" sorts before "data", so the list as a whole is
    // not in order of text.
    EXPECT_EQ(Permission::warnings({named("history"), named("tabs"), named("webNavigation"), sites("<all_urls>")}),
              (Lines{"Read and change your data on all websites", "Read and change your browsing history",
                     "Read your browsing history"}));
    // Two different names with one text show it once.
    EXPECT_EQ(Permission::warnings({named("declarativeNetRequest"), named("declarativeNetRequestWithHostAccess")}),
              Lines{"Block content on any page"});
    // Same host with and without "*.", other schemes and paths: one line; sorted by text.
    EXPECT_EQ(Permission::warnings({sites("https://*.zeta.example/*"), sites("http://zeta.example/a"),
                                    sites("https://alpha.example/"), sites("file:///home/*")}),
              (Lines{"Read and change your data on alpha.example", "Read and change your data on zeta.example",
                     "Read and change your local files"}));
    // Any all-sites pattern stands in for every narrower one, local files included.
    EXPECT_EQ(Permission::warnings({sites("https://*.zeta.example/*"), sites("file:///*"), sites("*://*/*"),
                                    sites("<all_urls>"), named("tabs")}),
              (Lines{"Read and change your data on all websites", "Read your browsing history"}));
}

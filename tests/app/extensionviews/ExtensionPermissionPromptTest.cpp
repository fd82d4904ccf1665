/*
 * Checks the two texts of the permission prompt: the title, where an extension's name must appear
 * as written whatever markup it contains, and the bullet lines made from its permissions.
 */
#include <gtest/gtest.h>

#include "extensionviews/ExtensionPermissionPrompt.h"

namespace korvalin {
namespace {

using Permission = Extension::Permission;

TEST(ExtensionPermissionPromptTest, TheNameIsShownLiterallyInBold) {
    struct Case {
        std::optional<std::string> name;
        std::string markup;
    };
    // Markup characters in the name are escaped before the bold tags go around it, so a name can't
    // add tags of its own. Asterisks mean nothing to Pango and stay. Without a name, "An
    // Extension" takes its place.
    for (const Case& c : std::vector<Case>{
             {"Fixture", "<b>Fixture</b> wants to:"},
             {"<i>x</i> & y", "<b>&lt;i&gt;x&lt;/i&gt; &amp; y</b> wants to:"},
             {"**x** 'q\"", "<b>**x** &apos;q&quot;</b> wants to:"},
             {std::nullopt, "<b>An Extension</b> wants to:"},
         }) {
        SCOPED_TRACE(c.name.value_or("(none)"));
        EXPECT_EQ(ExtensionPermissionPrompt::titleMarkup(c.name), c.markup);
        // What Pango shows is the name itself.
        char* text = nullptr;
        // Parsing the markup takes the tags and escapes away again, which must give back the
        // original name.
        ASSERT_TRUE(pango_parse_markup(c.markup.c_str(), -1, 0, nullptr, &text, nullptr, nullptr));
        EXPECT_EQ(std::string(text), c.name.value_or("An Extension") + " wants to:");
        g_free(text);
    }
}

TEST(ExtensionPermissionPromptTest, OneBulletLinePerWarningAndNoneWithoutWarnings) {
    // Four permissions make two lines: tabs and webNavigation share the one on browsing history,
    // and storage has no warning. The line on sites comes first although it was passed third.
    EXPECT_EQ(ExtensionPermissionPrompt::lines({Permission::named("tabs"), Permission::named("webNavigation"),
                                                Permission::sites("*://a.test/*"), Permission::named("storage")}),
              (std::vector<std::string>{"\u2022 Read and change your data on a.test", "\u2022 Read your browsing history"}));
    EXPECT_TRUE(ExtensionPermissionPrompt::lines({Permission::named("storage")}).empty());
}

}  // namespace
}  // namespace korvalin

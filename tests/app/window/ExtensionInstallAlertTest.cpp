/*
 * Checks the text of the alert shown before an extension is added or updated: the title with its
 * verb, the warnings for the permissions it gains, and the buttons.
 */
#include <gtest/gtest.h>

#include "window/ExtensionInstallAlert.h"

namespace korvalin {
namespace {

using Permission = Extension::Permission;

TEST(ExtensionInstallAlertTest, NamesTheVerbAndListsTheWarningsOfWhatTheExtensionGains) {
    // Three permissions give only two warnings in the first case, because "storage" has none. With
    // "storage" alone the message is empty, without even its opening line.
    const std::set<Permission> warned{Permission::named("tabs"), Permission::named("downloads"),
                                      Permission::named("storage")};
    struct Case {
        const char* name;
        ExtensionInstallation installation;
        AlertText expected;
    };
    const UUID installed = UUID::random();
    // The second field decides the verb: no ID means "Add", the ID of an installed extension means
    // "Update". The name appears in the title unchanged, "<b>" included.
    const std::vector<Case> cases{
        {"new with warnings", {"Fixture <b>", std::nullopt, warned},
         {"Add \u201cFixture <b>\u201d?", "It can:\n\u2022 Manage your downloads\n\u2022 Read your browsing history",
          {"Add", "Cancel"}}},
        {"new without warnings", {"Quiet", std::nullopt, {Permission::named("storage")}},
         {"Add \u201cQuiet\u201d?", "", {"Add", "Cancel"}}},
        {"update with warnings", {"Fixture", installed, {Permission::named("tabs")}},
         {"Update \u201cFixture\u201d?", "The new version can also:\n\u2022 Read your browsing history",
          {"Update", "Cancel"}}},
        {"update without warnings", {"Fixture", installed, {}}, {"Update \u201cFixture\u201d?", "", {"Update", "Cancel"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extensionInstallAlert(c.installation), c.expected);
    }
}

}  // namespace
}  // namespace korvalin

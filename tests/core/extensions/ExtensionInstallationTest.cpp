/*
 * Checks when installing or updating an extension must ask the user first, and with which
 * warnings. An installation counts as an update when it carries the ID of an installed extension.
 */
#include <gtest/gtest.h>

#include "extensions/ExtensionInstallation.h"

using namespace korvalin;
using Permission = Extension::Permission;

TEST(ExtensionInstallationTest, NewExtensionsAreAlwaysConfirmedUpdatesOnlyWhenTheyAddAWarning) {
    struct Case {
        bool isUpdate;
        std::set<Permission> added;
        bool needsConfirmation;
    };
    // One permission with a warning is enough to make an update ask: "storage" alone passes
    // silently, "storage" with "tabs" does not. A new installation asks even with nothing added.
    const Case cases[] = {
        {false, {}, true},
        {false, {Permission::named("storage")}, true},
        {false, {Permission::named("tabs")}, true},
        {true, {}, false},
        {true, {Permission::named("storage"), Permission::sites("*")}, false},
        {true, {Permission::named("storage"), Permission::named("tabs")}, true},
        {true, {Permission::sites("file:///*")}, true},
    };
    UUID installed = UUID::random();
    for (const Case& c : cases) {
        ExtensionInstallation installation{"Reader", c.isUpdate ? std::optional(installed) : std::nullopt, c.added};
        EXPECT_EQ(installation.isUpdate(), c.isUpdate);
        EXPECT_EQ(installation.needsConfirmation(), c.needsConfirmation)
            << "update " << c.isUpdate << ", added " << Permission::jsonText(c.added);
    }
    ExtensionInstallation installation{"Reader", installed, {Permission::named("tabs"), Permission::named("history")}};
    // Compares the whole vector, so the order of the warnings counts, and two similar texts must
    // both be kept.
    EXPECT_EQ(installation.warnings(),
              (std::vector<std::string>{"Read and change your browsing history", "Read your browsing history"}));
}

/*
 * Reads four commands from a manifest and checks which key presses each one matches, using GDK key
 * values and modifier masks. The commands are then looked at directly for their order, description
 * and shortcut text.
 */
#include "extensions/engine/WebKitCommand.h"

#include <gtest/gtest.h>

namespace korvalin {
namespace {

TEST(WebKitCommandTest, MatchesItsKeyWithExactlyItsModifiers) {
    auto manifest = ExtensionManifest::parse(R"({"manifest_version": 3, "name": "C", "version": "1", "commands": {
        "_execute_action": {"suggested_key": {"default": "Ctrl+Shift+Y"}},
        "next": {"suggested_key": {"linux": "Alt+Period", "default": "Ctrl+Period"}, "description": "Next"},
        "mac": {"suggested_key": {"default": "Command+Shift+M"}},
        "none": {"description": "No key"}}})",
                                             ExtensionMessages{});
    auto commands = WebKitCommand::commands(manifest);
    // A command without a usable key is still listed, so "mac" and "none" count here.
    ASSERT_EQ(commands.size(), 4u);
    // Gives the first command that matches, or an empty string when none does, which the table
    // uses to say that a key press must be ignored.
    auto find = [&](guint keyval, unsigned modifiers) -> std::string {
        for (const auto& command : commands)
            if (command->matches(keyval, GdkModifierType(modifiers))) return command->identifier();
        return "";
    };
    struct Case {
        guint keyval;
        unsigned modifiers;
        const char* command;
    };
    const Case cases[] = {
        {GDK_KEY_Y, GDK_CONTROL_MASK | GDK_SHIFT_MASK, "_execute_action"},  // Shift makes the letter upper-case
        {GDK_KEY_y, GDK_CONTROL_MASK | GDK_SHIFT_MASK, "_execute_action"},
        {GDK_KEY_y, GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_LOCK_MASK, "_execute_action"},  // Caps Lock is no modifier
        {GDK_KEY_y, GDK_CONTROL_MASK, ""},
        {GDK_KEY_Y, GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK, ""},
        {GDK_KEY_period, GDK_ALT_MASK, "next"},  // the Linux key wins over the default
        {GDK_KEY_period, GDK_CONTROL_MASK, ""},
        {GDK_KEY_M, GDK_SHIFT_MASK | GDK_CONTROL_MASK, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(find(c.keyval, c.modifiers), c.command) << c.keyval << " " << c.modifiers;

    // The commands come sorted by identifier, not in the manifest's order: _execute_action, mac,
    // next, none.
    EXPECT_EQ(commands[1]->identifier(), "mac");
    // The Command key gives no shortcut here, which is why Ctrl+Shift+M matched nothing in the
    // table above.
    EXPECT_FALSE(commands[1]->shortcut());
    EXPECT_EQ(commands[2]->description(), "Next");
    EXPECT_EQ(commands[2]->shortcut()->text(), "Alt+Period");
}

}  // namespace
}  // namespace korvalin

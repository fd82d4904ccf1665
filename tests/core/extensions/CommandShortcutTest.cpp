/*
 * Pins down which shortcut texts CommandShortcut::parse accepts and how text() writes them back.
 * One table lists accepted texts with their key, modifier mask and normalized spelling; the other
 * lists texts for which parse must return an empty result. Widening the parser means moving rows
 * from the second table to the first.
 */
#include "extensions/CommandShortcut.h"

#include <gtest/gtest.h>

namespace korvalin {
namespace {

using M = CommandShortcut::Modifier;

TEST(CommandShortcutTest, ReadsTheShortcutsExtensionsSuggest) {
    struct Case {
        const char* text;
        const char* key;
        unsigned modifiers;
        // What text() must return. It can differ from the input: "Shift+Ctrl+y" comes back as
        // "Ctrl+Shift+Y".
        const char* written;
    };
    const Case cases[] = {
        {"Ctrl+Shift+Y", "Y", M::ctrl | M::shift, "Ctrl+Shift+Y"},
        {"Shift+Ctrl+y", "Y", M::ctrl | M::shift, "Ctrl+Shift+Y"},
        {"Alt+Shift+P", "P", M::alt | M::shift, "Alt+Shift+P"},
        {"Ctrl+Alt+0", "0", M::ctrl | M::alt, "Ctrl+Alt+0"},
        {"Alt+Comma", "Comma", M::alt, "Alt+Comma"},
        {"Ctrl+period", "Period", M::ctrl, "Ctrl+Period"},
        {"Ctrl+PageDown", "PageDown", M::ctrl, "Ctrl+PageDown"},
        {"Alt+Up", "Up", M::alt, "Alt+Up"},
        {"Ctrl + Space", "Space", M::ctrl, "Ctrl+Space"},
        {"F7", "F7", 0, "F7"},
        {"Shift+F12", "F12", M::shift, "Shift+F12"},
        {"MediaNextTrack", "MediaNextTrack", 0, "MediaNextTrack"},
    };
    for (const auto& c : cases) {
        auto shortcut = CommandShortcut::parse(c.text);
        // Must be an ASSERT, since the lines below dereference the result; a failing row ends the
        // test.
        ASSERT_TRUE(shortcut) << c.text;
        EXPECT_EQ(shortcut->key, c.key) << c.text;
        EXPECT_EQ(shortcut->modifiers, c.modifiers) << c.text;
        EXPECT_EQ(shortcut->text(), c.written) << c.text;
    }
}

TEST(CommandShortcutTest, RefusesWhatCannotBeOfferedHere) {
    for (const char* text : {
             "", "Y", "Shift+Y", "Ctrl+", "+Y", "Ctrl++Y", "Ctrl+Ctrl+Y",  // no modifier, empty parts, repeats
             "Command+Shift+Y", "MacCtrl+Y", "Search+Y",                   // other systems' keys
             "Ctrl+Shift", "Ctrl+YY", "Ctrl+Tab", "Ctrl+F13", "Ctrl+F0", "Ctrl+F01",
             "Ctrl+Y+Z", "Ctrl+MediaStop", "Space", "Ctrl+-",
         }) {
        // The quotes make the empty text visible in a failure message.
        EXPECT_FALSE(CommandShortcut::parse(text)) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace korvalin

#pragma once

#include <gdk/gdk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extensions/CommandShortcut.h"
#include "extensions/ExtensionManifest.h"
#include "extensions/engine/Engine.h"

namespace korvalin {

// A command an extension declares, with the key it suggests for Linux (or
// by default) when that key is one this browser can offer.
class WebKitCommand : public engine::Command {
public:
    WebKitCommand(std::string identifier, std::string description, std::optional<CommandShortcut> shortcut);

    // The manifest's commands, in the manifest's order of names.
    static std::vector<std::shared_ptr<WebKitCommand>> commands(const ExtensionManifest& manifest);

    const std::string& identifier() const override { return identifier_; }
    const std::string& description() const { return description_; }
    const std::optional<CommandShortcut>& shortcut() const { return shortcut_; }

    // Whether a key press is this command's: the same key (letters in either
    // case) and exactly its Ctrl, Alt and Shift.
    bool matches(guint keyval, GdkModifierType modifiers) const;
    // The key a shortcut's key name stands for; 0 for none.
    static guint keyval(const std::string& key);

private:
    std::string identifier_;
    std::string description_;
    std::optional<CommandShortcut> shortcut_;
    guint keyval_ = 0;
};

}  // namespace korvalin

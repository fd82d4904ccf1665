#pragma once

namespace korvalin {

// Where a clicked link opens.
enum class LinkTarget { sameTab, backgroundTab, backgroundTabWithReminder, foregroundTab, popup };

// What is known about a click when the target is chosen. Named fields so that
// callers write linkTarget({.commandClick = true}) and cannot swap two flags.
struct LinkTargetFlags {
    bool commandClick = false;
    bool optionCommandClick = false;
    bool opensNewWindow = false;
    bool requestsWindowSize = false;
};

// The first rule that applies: option-command-click, command-click, then a new
// window (a popup when it asks for a size), else the same tab.
LinkTarget linkTarget(const LinkTargetFlags& flags);

}  // namespace korvalin

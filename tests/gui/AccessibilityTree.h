#pragma once

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "gui/MainLoop.h"

// This test process's windows as a screen reader reads them from the
// accessibility bus: the toolkit's accessibility bridge answers a reader in
// another process, which prints the tree it was told.
namespace korvalin::guitest {

struct AccessibleElement {
    std::string role;
    std::string name;
    std::string description;
    std::vector<std::string> states;
    std::vector<AccessibleElement> children;
    // Width and height on screen; -1 for an element without a place (the application).
    int width = -1, height = -1;
    // On screen with all that holds it, as a reader decides what to present.
    // The toolkit tells each widget's own visibility only, so the children of
    // a closed popover still read as visible, and it never says "showing" for
    // a widget: a page of a stack or squeezer that is not shown reads as
    // visible too, but it was never given room, so its size is empty.
    bool isShown = false;

    bool is(const std::string& state) const { return std::find(states.begin(), states.end(), state) != states.end(); }
    // What a reader could move to: shown and taking the keyboard focus.
    bool isReachable() const { return isShown && is("focusable"); }
};

inline AccessibleElement accessibleElementOf(const nlohmann::json& node, bool parentShown = true) {
    AccessibleElement element{node.at("role").get<std::string>(),
                              node.at("name").get<std::string>(),
                              node.at("description").get<std::string>(),
                              node.at("states").get<std::vector<std::string>>(),
                              {}};
    element.width = node.at("size")[0].get<int>();
    element.height = node.at("size")[1].get<int>();
    const bool hasRoom = element.width < 0 || (element.width > 0 && element.height > 0);
    // The application and its windows: a hidden window is not "visible", a shown one also "showing".
    element.isShown = parentShown && hasRoom &&
                      (element.is("visible") || element.is("showing") || element.role == "application");
    for (const auto& child : node.at("children"))
        element.children.push_back(accessibleElementOf(child, element.isShown));
    return element;
}

// The tree of this process, or nothing (with the reader's complaint in
// `failure`) when the bus or the reader failed.
inline std::optional<AccessibleElement> readAccessibilityTree(std::string& failure) {
    // run-in-display offers the accessibility bus only to the tests that ask for it.
    const char* services = g_getenv("KORVALIN_TEST_BUS_SERVICES");
    if (!services || std::string_view(services).find("accessibility") == std::string_view::npos) {
        failure = "no accessibility bus: run with KORVALIN_TEST_BUS_SERVICES=accessibility";
        return std::nullopt;
    }
    const std::string pid = std::to_string(getpid());
    const char* argv[] = {KORVALIN_ACCESSIBILITY_WALK, pid.c_str(), "90", nullptr};
    GError* error = nullptr;
    GSubprocess* reader = g_subprocess_newv(
        argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE), &error);
    if (!reader) {
        failure = error->message;
        g_error_free(error);
        return std::nullopt;
    }
    struct Outcome {
        bool done = false;
        std::string out, err;
        bool ok = false;
    } outcome;
    // The reader's questions are answered by this process's main loop, so it keeps turning meanwhile.
    g_subprocess_communicate_utf8_async(
        reader, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* outcome = static_cast<Outcome*>(data);
            char *out = nullptr, *err = nullptr;
            outcome->ok = g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, &err, nullptr);
            outcome->out = out ? out : "";
            outcome->err = err ? err : "";
            g_free(out);
            g_free(err);
            outcome->done = true;
        },
        &outcome);
    if (!runUntil([&] { return outcome.done; }, std::chrono::seconds(180))) {
        g_subprocess_force_exit(reader);
        runUntil([&] { return outcome.done; }, std::chrono::seconds(10));
        g_object_unref(reader);
        failure = "the reader did not finish";
        return std::nullopt;
    }
    const bool exited = g_subprocess_get_if_exited(reader) && g_subprocess_get_exit_status(reader) == 0;
    g_object_unref(reader);
    if (!outcome.ok || !exited) {
        failure = "the reader failed: " + outcome.err;
        return std::nullopt;
    }
    return accessibleElementOf(nlohmann::json::parse(outcome.out));
}

// The tree as indented lines of role, name, description and states, to look at.
inline std::string describe(const AccessibleElement& element, int depth = 0) {
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += element.role + " '" + element.name + "'";
    if (!element.description.empty()) line += " (" + element.description + ")";
    for (const std::string& state : element.states)
        if (state == "focusable" || state == "selected" || state == "checked" || state == "pressed")
            line += " " + state;
    if (!element.isShown) line += " hidden";
    line += "\n";
    for (const AccessibleElement& child : element.children) line += describe(child, depth + 1);
    return line;
}

// Every element at or below `root` that `matches`, each with the roles and
// names above it, as "frame 'Title' > push button 'Back'". What a button
// holds is part of the button, which alone takes the focus, so the search
// does not look inside a focusable button, only into the popover it opens,
// which is told as a dialog of its own.
struct FoundElement {
    const AccessibleElement* element;
    std::string path;
};

inline void findAccessible(const AccessibleElement& root, const std::function<bool(const AccessibleElement&)>& matches,
                           std::vector<FoundElement>& into, const std::string& above = {}) {
    const std::string path = (above.empty() ? "" : above + " > ") + root.role + " '" + root.name + "'";
    if (matches(root)) into.push_back({&root, path});
    static const std::vector<std::string> buttons{"push button", "toggle button", "radio button", "check box"};
    const bool isButton =
        root.is("focusable") && std::find(buttons.begin(), buttons.end(), root.role) != buttons.end();
    for (const AccessibleElement& child : root.children)
        if (!isButton || child.role == "dialog") findAccessible(child, matches, into, path);
}

inline std::vector<FoundElement> findAccessible(const AccessibleElement& root,
                                                const std::function<bool(const AccessibleElement&)>& matches) {
    std::vector<FoundElement> found;
    findAccessible(root, matches, found);
    return found;
}

}  // namespace korvalin::guitest

// Prints the accessibility tree that a process shows on the session's
// accessibility bus, as a screen reader sees it: one JSON object per element
// with its role, name, description, states, size and children.
//
//     korvalin_accessibility_walk PID [SECONDS]
//
// Waits up to SECONDS (default 60) for the process to appear on the bus. It
// runs as a process of its own because its calls block until the application
// answers, which an application's own main thread never could. The subtree of
// a web page is left out: its controls are the page's, not the browser's.
#include <atspi/atspi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace {

std::string take(gchar* text) {
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

nlohmann::json states(AtspiAccessible* element) {
    nlohmann::json names = nlohmann::json::array();
    AtspiStateSet* set = atspi_accessible_get_state_set(element);
    if (!set) return names;
    GArray* all = atspi_state_set_get_states(set);
    auto* type = static_cast<GEnumClass*>(g_type_class_ref(atspi_state_type_get_type()));
    for (guint i = 0; i < all->len; ++i) {
        GEnumValue* value = g_enum_get_value(type, g_array_index(all, AtspiStateType, i));
        if (value) names.push_back(value->value_nick);
    }
    g_type_class_unref(type);
    g_array_free(all, TRUE);
    g_object_unref(set);
    return names;
}

// The element's size on screen, [-1, -1] for one that has none (the application).
nlohmann::json sizeOf(AtspiAccessible* element) {
    nlohmann::json size = {-1, -1};
    AtspiComponent* component = atspi_accessible_get_component_iface(element);
    if (!component) return size;
    if (AtspiRect* extents = atspi_component_get_extents(component, ATSPI_COORD_TYPE_WINDOW, nullptr)) {
        size = {extents->width, extents->height};
        g_free(extents);
    }
    g_object_unref(component);
    return size;
}

nlohmann::json walk(AtspiAccessible* element, int depth) {
    nlohmann::json node;
    node["role"] = take(atspi_accessible_get_role_name(element, nullptr));
    node["name"] = take(atspi_accessible_get_name(element, nullptr));
    node["description"] = take(atspi_accessible_get_description(element, nullptr));
    node["states"] = states(element);
    node["size"] = sizeOf(element);
    node["children"] = nlohmann::json::array();
    const std::string& role = node["role"].get_ref<const std::string&>();
    // A page's document is the engine's tree; deep trees are cut off rather than followed for ever.
    if (role == "document web" || depth > 60) return node;
    const gint count = atspi_accessible_get_child_count(element, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(element, i, nullptr);
        if (!child) continue;
        node["children"].push_back(walk(child, depth + 1));
        g_object_unref(child);
    }
    return node;
}

// The application of that process among the desktop's, or null.
AtspiAccessible* applicationOf(guint pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < count && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app) continue;
        if (atspi_accessible_get_process_id(app, nullptr) == pid)
            found = app;
        else
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PID [SECONDS]\n", argv[0]);
        return 2;
    }
    const auto pid = static_cast<guint>(std::strtoul(argv[1], nullptr, 10));
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    if (atspi_init() > 1) {
        std::fprintf(stderr, "no accessibility bus\n");
        return 3;
    }
    // A busy application may take seconds to answer; an element that timed
    // out would read as one without a name.
    atspi_set_timeout(30000, 60000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    AtspiAccessible* app = nullptr;
    while (!(app = applicationOf(pid))) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "process %u never appeared on the accessibility bus\n", pid);
            return 4;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::puts(walk(app, 0).dump().c_str());
    g_object_unref(app);
    return 0;
}

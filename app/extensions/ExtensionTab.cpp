#include "extensions/ExtensionTab.h"

#include "extensions/ExtensionTabs.h"
#include "extensions/ExtensionWindow.h"

namespace korvalin {

ExtensionTab::ExtensionTab(WebKitWebView* webView, const UUID& tabID, const UUID& profileID,
                           ExtensionTabs& tabs)
    : webView_(GObjectRef<WebKitWebView>::retain(webView)),
      tabID_(tabID),
      profileID_(profileID),
      tabs_(tabs) {}

void ExtensionTab::stopObserving() {
    observations_.clear();
}

void ExtensionTab::observe() {
    struct Observation {
        std::weak_ptr<ExtensionTab> tab;
        unsigned change;
    };
    // Address, title and loading state, in that order; each reports its own change.
    const std::pair<const char*, unsigned> properties[] = {
        {"notify::uri", engine::TabChange::url},
        {"notify::title", engine::TabChange::title},
        {"notify::is-loading", engine::TabChange::loading},
    };
    for (const auto& [signal, change] : properties) {
        observations_.emplace_back(
            webView_.get(),
            g_signal_connect_data(
                webView_.get(), signal, G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                    auto observation = static_cast<Observation*>(data);
                    if (auto tab = observation->tab.lock()) tab->tabs_.didChange(observation->change, tab);
                }),
                new Observation{weak_from_this(), change},
                [](gpointer data, GClosure*) { delete static_cast<Observation*>(data); }, GConnectFlags(0)));
    }
}

std::optional<std::string> ExtensionTab::text(const char* property) const {
    gchar* value = nullptr;
    g_object_get(webView_.get(), property, &value, nullptr);
    std::optional<std::string> result;
    if (value && *value) result = value;
    g_free(value);
    return result;
}

bool ExtensionTab::isLoading() const {
    gboolean loading = FALSE;
    g_object_get(webView_.get(), "is-loading", &loading, nullptr);
    return loading;
}

std::shared_ptr<engine::Window> ExtensionTab::window(const engine::Context&) const {
    return tabs_.window();
}

WebKitWebView* ExtensionTab::webView(const engine::Context&) const {
    return webView_.get();
}

std::optional<std::string> ExtensionTab::url(const engine::Context&) const {
    return text("uri");
}

std::optional<std::string> ExtensionTab::title(const engine::Context&) const {
    return text("title");
}

bool ExtensionTab::isLoadingComplete(const engine::Context&) const {
    return !isLoading();
}

bool ExtensionTab::isSelected(const engine::Context&) const {
    return tabs_.isFocused(*this);
}

}  // namespace korvalin

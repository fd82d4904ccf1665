#include "model/Tab.h"

namespace korvalin {

std::string Tab::title() const {
    if (!pageTitle.empty()) return pageTitle;
    return compactURL();
}

std::string compactAddress(const URL& url) {
    auto host = url.host();
    // An empty host (as in "file:///…") would make an empty label: show the address instead.
    if (!host || host->empty()) return url.absoluteString();
    std::string_view shown = *host;
    if (shown.starts_with("www.")) shown.remove_prefix(4);
    return std::string(shown);
}

std::string Tab::compactURL() const { return compactAddress(url); }

}  // namespace korvalin

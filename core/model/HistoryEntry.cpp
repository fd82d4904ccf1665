#include "model/HistoryEntry.h"

namespace korvalin {

std::string HistoryEntry::title() const {
    if (!pageTitle.empty()) return pageTitle;
    // An empty host (file:///...) would show as a blank row, so it counts as none.
    auto host = url.host();
    if (!host || host->empty()) return url.absoluteString();
    std::string_view shown = *host;
    // Case-sensitive on purpose: only the usual lower-case prefix is dropped.
    if (shown.starts_with("www.")) shown.remove_prefix(4);
    return std::string(shown);
}

}  // namespace korvalin

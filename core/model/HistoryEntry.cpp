/*
 * Falls back to a shortened address when no page title exists.
 */
#include "model/HistoryEntry.h"

#include "model/Tab.h"

namespace korvalin {

std::string HistoryEntry::title() const { return pageTitle.empty() ? compactAddress(url) : pageTitle; }

}  // namespace korvalin

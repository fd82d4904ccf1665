/*
 * Two maps, by tab pointer and by id, change together here so each mirrors the other, while a
 * counter that only rises keeps a removed tab's number from coming back.
 */
#include "extensions/engine/TabRegistry.h"

namespace korvalin {

int TabRegistry::idOf(const std::shared_ptr<engine::Tab>& tab) {
    if (auto found = ids_.find(tab.get()); found != ids_.end()) return found->second;
    int id = nextID_++;
    ids_[tab.get()] = id;
    tabs_[id] = tab;
    return id;
}

std::shared_ptr<engine::Tab> TabRegistry::tab(int id) const {
    auto found = tabs_.find(id);
    return found == tabs_.end() ? nullptr : found->second;
}

void TabRegistry::remove(const std::shared_ptr<engine::Tab>& tab) {
    auto found = ids_.find(tab.get());
    if (found == ids_.end()) return;
    tabs_.erase(found->second);
    ids_.erase(found);
}

}  // namespace korvalin

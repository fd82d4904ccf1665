/*
 * Keeps notifications in memory, with an identifier in at most one of pending_ and delivered_,
 * while posted_ keeps the full log.
 */
#include "support/FakeNotificationCenter.h"

#include <algorithm>

namespace korvalin {

void FakeNotificationCenter::post(const NotificationRequest& request) {
    posted_.push_back(request);
    // Clearing both lists first lets a new request replace an old one even after its delivery.
    remove(request.identifier);
    (request.delay ? pending_ : delivered_).push_back(request);
}

void FakeNotificationCenter::withdraw(const std::vector<std::string>& identifiers) {
    for (const std::string& identifier : identifiers) remove(identifier);
}

void FakeNotificationCenter::deliverPending() {
    delivered_.insert(delivered_.end(), pending_.begin(), pending_.end());
    pending_.clear();
}

void FakeNotificationCenter::remove(const std::string& identifier) {
    auto named = [&](const NotificationRequest& each) { return each.identifier == identifier; };
    std::erase_if(pending_, named);
    std::erase_if(delivered_, named);
}

}  // namespace korvalin

#pragma once

#include <vector>

#include "platform/NotificationCenter.h"

namespace korvalin {

// A notification center for tests: nothing reaches the desktop. Delayed
// requests wait until the test delivers them.
class FakeNotificationCenter : public NotificationCenter {
public:
    void post(const NotificationRequest& request) override;
    void withdraw(const std::vector<std::string>& identifiers) override;
    std::vector<NotificationRequest> pending() const override { return pending_; }
    std::vector<NotificationRequest> delivered() const override { return delivered_; }

    // Shows every waiting request, as if their delays had passed.
    void deliverPending();
    // Every request posted, in order, replaced or withdrawn ones included.
    const std::vector<NotificationRequest>& posted() const { return posted_; }

private:
    void remove(const std::string& identifier);

    std::vector<NotificationRequest> pending_;
    std::vector<NotificationRequest> delivered_;
    std::vector<NotificationRequest> posted_;
};

}  // namespace korvalin

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Lifetime.h"
#include "extensions/MatchPattern.h"
#include "extensions/engine/Engine.h"

namespace korvalin {

// Which pages one extension may reach into: those its granted patterns cover,
// the origin a click on its action or a command gave it in one tab
// (activeTab), and those the user lets it reach when a pattern it requests
// covers them.
class HostAccessGate {
public:
    // The address prompt: answers whether the address was granted.
    using AskAccess =
        std::function<void(const std::string& url, const std::shared_ptr<engine::Tab>& tab, std::function<void(bool)>)>;
    struct Host {
        // Whether the granted, and not denied, sites cover an address.
        std::function<bool(std::string_view url)> mayReach;
        std::vector<MatchPattern> requestedPatterns;
        // Whether the manifest asks for "activeTab".
        bool activeTab = false;
        AskAccess ask;
        // A site was granted: content scripts and allow-lists follow.
        std::function<void()> didGrant;
    };

    static constexpr const char* cannotAccess = "Cannot access contents of the page";

    HostAccessGate(engine::Context& context, Host host);

    // activeTab: the tab's origin now, until the tab commits another origin.
    void grantTab(const std::shared_ptr<engine::Tab>& tab, std::string_view url);
    void didCommit(const engine::Tab& tab, std::string_view url);
    bool mayAccess(const engine::Tab& tab, std::string_view url) const;
    // `done(true)` when the extension may reach the page, after asking the
    // user when a pattern it requests covers it; `done(false)` otherwise.
    void requestAccess(const std::shared_ptr<engine::Tab>& tab, const std::string& url, std::function<void(bool)> done);

    // "scheme://host[:port]", empty for an address without a host.
    static std::string origin(std::string_view url);

private:
    engine::Context& context_;
    Host host_;
    // By tab: the tab and the origin it was given.
    std::map<const engine::Tab*, std::pair<std::weak_ptr<engine::Tab>, std::string>> tabGrants_;
    Lifetime lifetime_;
};

}  // namespace korvalin

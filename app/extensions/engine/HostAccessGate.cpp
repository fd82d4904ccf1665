/*
 * Settles whether an extension may touch a page: first by an origin granted in that tab, then by
 * the host's own check, last by asking the user. grantTab stores one origin per tab, didCommit
 * drops it once the tab commits elsewhere, and mayAccess reads it. A yes to requestAccess is
 * recorded in the context, not among the tab grants.
 */
#include "extensions/engine/HostAccessGate.h"

#include "base/URL.h"
#include "extensions/HostAccess.h"

namespace korvalin {

HostAccessGate::HostAccessGate(engine::Context& context, Host host) : context_(context), host_(std::move(host)) {}

// Drops path, query and fragment, so pages of one origin compare equal.
std::string HostAccessGate::origin(std::string_view text) {
    std::optional<URL> url = URL::parse(text);
    if (!url || !url->scheme() || !url->host() || url->host()->empty()) return "";
    std::string result = std::string(*url->scheme()) + "://" + std::string(*url->host());
    if (auto port = url->port()) result += ":" + std::to_string(*port);
    return result;
}

void HostAccessGate::grantTab(const std::shared_ptr<engine::Tab>& tab, std::string_view url) {
    if (!host_.activeTab || !tab) return;
    std::string given = origin(url);
    if (given.empty()) return;
    // The weak pointer tells a living tab from a gone one whose address a new tab may have taken.
    tabGrants_[tab.get()] = {tab, given};
    if (host_.didGrant) host_.didGrant();
}

void HostAccessGate::didCommit(const engine::Tab& tab, std::string_view url) {
    auto found = tabGrants_.find(&tab);
    if (found == tabGrants_.end()) return;
    if (found->second.first.expired() || origin(url) != found->second.second) tabGrants_.erase(found);
}

bool HostAccessGate::mayAccess(const engine::Tab& tab, std::string_view url) const {
    auto found = tabGrants_.find(&tab);
    if (found != tabGrants_.end() && !found->second.first.expired() && !found->second.second.empty() &&
        origin(url) == found->second.second)
        return true;
    return host_.mayReach && host_.mayReach(url);
}

void HostAccessGate::requestAccess(const std::shared_ptr<engine::Tab>& tab, const std::string& url,
                                   std::function<void(bool)> done) {
    if (tab && mayAccess(*tab, url)) {
        done(true);
        return;
    }
    // Only an undecided address reaches the prompt; with no prompt set the answer is no.
    if (hostAccess(url, {}, host_.requestedPatterns) != HostAccess::ask || !host_.ask) {
        done(false);
        return;
    }
    // The answer may come after this gate is gone; `done` is then not called.
    Lifetime::Observer alive = lifetime_.observer();
    host_.ask(url, tab, [this, alive, url, done = std::move(done)](bool granted) {
        if (!alive.isAlive()) return;
        if (granted) {
            // The site as the user was asked about it.
            if (std::optional<URL> parsed = URL::parse(url)) {
                context_.setPermissionStatus(Extension::Permission::sites(sitePattern(*parsed)),
                                             engine::PermissionState::grantedExplicitly);
                if (host_.didGrant) host_.didGrant();
            }
        }
        done(granted);
    });
}

}  // namespace korvalin

#pragma once

#include <optional>
#include <string>

#include "base/URL.h"
#include "base/UUID.h"

namespace korvalin {

// The store's page-event and page-zoom operations, as the web view cache
// reports to them.
class StorePageEvents {
public:
    virtual ~StorePageEvents() = default;
    virtual void tabDidNavigate(const UUID& tabID, const URL& url) = 0;
    virtual void tabDidCommitNavigation(const UUID& tabID, const URL& url) = 0;
    virtual void tabTitleDidChange(const UUID& tabID, const std::string& title) = 0;
    virtual void tabLoadingDidChange(const UUID& tabID, std::optional<double> progress) = 0;
    virtual void tabDidFinishLoading(const UUID& tabID, const std::optional<URL>& declaredFaviconURL) = 0;
    virtual void tabMediaDidChange(const UUID& tabID, bool isPlaying) = 0;
    virtual double pageZoom(const UUID& ofTab) const = 0;
};

}  // namespace korvalin

#pragma once

#include <gtkmm/image.h>

#include <memory>
#include <optional>

#include "base/URL.h"

namespace korvalin {

class FaviconLoader;

// The 16-point favicon of a tab or entry: the "globe" symbol while loading,
// without an address and when loading fails.
class FaviconView : public Gtk::Image {
public:
    FaviconView(std::shared_ptr<FaviconLoader> loader, std::optional<URL> url = std::nullopt);
    ~FaviconView() override;

    void setURL(const std::optional<URL>& url);
    const std::optional<URL>& url() const { return url_; }

private:
    void showGlobe();

    std::shared_ptr<FaviconLoader> loader_;
    std::optional<URL> url_;
    // Answers for an address the view no longer shows, or after it is gone, are dropped.
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

}  // namespace korvalin

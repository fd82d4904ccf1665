#pragma once

#include <gtkmm/image.h>

#include <functional>
#include <memory>
#include <optional>

#include "base/Lifetime.h"
#include "base/URL.h"

namespace korvalin {

class FaviconLoader;

// The favicon of a tab or entry (16 points unless told): the "globe" symbol
// while loading, without an address and when loading fails.
class FaviconView : public Gtk::Image {
public:
    FaviconView(std::shared_ptr<FaviconLoader> loader, std::optional<URL> url = std::nullopt, int size = 16);
    ~FaviconView() override;

    void setURL(const std::optional<URL>& url);
    const std::optional<URL>& url() const { return url_; }
    bool hasImage() const { return hasImage_; }
    // Hears whether the view now shows the site's image rather than the globe.
    std::function<void(bool)> imageChanged;

private:
    void showGlobe();
    void setHasImage(bool has);

    std::shared_ptr<FaviconLoader> loader_;
    std::optional<URL> url_;
    bool hasImage_ = false;
    // Lives while the view shows the address it asked for: answers for an
    // address it no longer shows, or after it is gone, are dropped.
    std::optional<Lifetime> request_;
};

}  // namespace korvalin

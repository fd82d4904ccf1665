/*
 * Shows the globe until an image arrives for the current address. setURL() replaces request_,
 * which cuts off earlier answers, then resets to the globe and asks the loader.
 */
#include "sidebar/FaviconView.h"

#include "platform/FaviconLoader.h"
#include "sidebar/Symbols.h"

namespace korvalin {

FaviconView::FaviconView(std::shared_ptr<FaviconLoader> loader, std::optional<URL> url, int size)
    : loader_(std::move(loader)) {
    set_pixel_size(size);
    set_size_request(size, size);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    showGlobe();
    setURL(url);
}

FaviconView::~FaviconView() = default;

void FaviconView::showGlobe() {
    set_from_icon_name(symbols::globe);
    add_css_class("dim-label");
    setHasImage(false);
}

void FaviconView::setHasImage(bool has) {
    // Listeners hear changes only, so going from one missing image to another is silent.
    if (has == hasImage_) return;
    hasImage_ = has;
    if (imageChanged) imageChanged(has);
}

void FaviconView::setURL(const std::optional<URL>& url) {
    if (url == url_) return;
    url_ = url;
    request_.emplace();
    // The globe must come before load(), which may answer at once from its cache; afterwards it
    // would cover the image.
    showGlobe();
    if (!url || !isFetchableFavicon(url)) return;
    loader_->load(*url, [this, current = request_->observer()](Glib::RefPtr<Gdk::Texture> image) {
        if (!current.isAlive() || !image) return;
        remove_css_class("dim-label");
        set(image);
        setHasImage(true);
    });
}

}  // namespace korvalin

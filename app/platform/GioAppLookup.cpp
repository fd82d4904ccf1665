/*
 * Translates between GIO's application records and the plain values of the interface: a missing
 * default becomes an empty optional, and a change that fails comes back as text instead of an
 * exception.
 */
#include "platform/GioAppLookup.h"

#include <giomm/appinfo.h>
#include <giomm/desktopappinfo.h>
#include <giomm/icon.h>

namespace korvalin {

std::optional<HandlerApp> GioAppLookup::defaultFor(const std::string& scheme) {
    Glib::RefPtr<Gio::AppInfo> app = Gio::AppInfo::get_default_for_uri_scheme(scheme);
    if (!app) return std::nullopt;
    Glib::RefPtr<Gio::Icon> icon = app->get_icon();
    return HandlerApp{app->get_id(), app->get_display_name(), icon ? std::string(icon->to_string()) : std::string()};
}

std::optional<std::string> GioAppLookup::makeDefault(const std::string& appID, const std::string& contentType) {
    Glib::RefPtr<Gio::DesktopAppInfo> app = Gio::DesktopAppInfo::create(appID);
    // Only an installed desktop entry can be named in the desktop's choices.
    if (!app) return "No desktop entry " + appID + " is installed";
    try {
        // GIO throws when it cannot save the choice; the catch turns that into the returned text,
        // so an empty result means success.
        app->set_as_default_for_type(contentType);
    } catch (const Glib::Error& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

}  // namespace korvalin

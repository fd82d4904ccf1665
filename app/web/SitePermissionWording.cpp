/*
 * Supplies the names, icons and sentences for permissions. The prompt's sentence is put together
 * in steps: sitePermissionName() gives the words, requestedUse() joins them into a phrase, and
 * promptMarkup() puts the escaped site in front.
 */
#include "web/SitePermissionWording.h"

#include <glib.h>

#include <cctype>
#include <vector>

namespace korvalin {

std::string sitePermissionName(SitePermission permission) {
    switch (permission) {
        case SitePermission::camera:
            return "Camera";
        case SitePermission::microphone:
            return "Microphone";
        case SitePermission::location:
            return "Location";
        case SitePermission::notifications:
            return "Notifications";
    }
    // Reached only by a value outside the enumerators; with no default case, the compiler can warn
    // when a new one is not handled.
    return "";
}

const char* sitePermissionSymbol(SitePermission permission) {
    switch (permission) {
        case SitePermission::camera:
            return "camera-web-symbolic";
        case SitePermission::microphone:
            return "audio-input-microphone-symbolic";
        case SitePermission::location:
            return "find-location-symbolic";
        case SitePermission::notifications:
            return "preferences-system-notifications-symbolic";
    }
    return "dialog-question-symbolic";
}

const char* promptSymbol(const std::set<SitePermission>& permissions) {
    // Several permissions get the camera symbol whether or not the camera is among them.
    if (permissions.size() >= 2) return sitePermissionSymbol(SitePermission::camera);
    if (permissions.size() == 1) return sitePermissionSymbol(*permissions.begin());
    return "dialog-question-symbolic";
}

std::string requestedUse(const std::set<SitePermission>& permissions) {
    // Holds only for notifications alone; together with another permission they go into the list
    // below.
    if (permissions == std::set<SitePermission>{SitePermission::notifications}) return "show notifications";
    std::vector<std::string> names;
    for (SitePermission permission : allSitePermissions) {
        if (!permissions.count(permission)) continue;
        std::string name = sitePermissionName(permission);
        // tolower() is undefined for negative values other than EOF, hence the cast to unsigned
        // char first.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(std::move(name));
    }
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Two names take a space and "and ", as in "camera and microphone". With three, i = 1 adds
        // ", " and i = 2 adds ", " and then "and ".
        if (i > 0) list += names.size() == 2 ? " " : ", ";
        if (i > 0 && i + 1 == names.size()) list += "and ";
        list += names[i];
    }
    return "use your " + list;
}

std::string promptMarkup(const std::string& site, const std::set<SitePermission>& permissions) {
    // The length is passed explicitly, and the returned buffer is ours to free once it has been
    // copied into the string.
    char* escaped = g_markup_escape_text(site.c_str(), static_cast<gssize>(site.size()));
    std::string result = "<b>" + std::string(escaped) + "</b> wants to " + requestedUse(permissions);
    g_free(escaped);
    return result;
}

}  // namespace korvalin

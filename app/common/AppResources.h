#pragma once

#include <string>

typedef struct _GResource GResource;

namespace korvalin {

// The resources compiled into the program: the release notes, the desktop
// entry, the icon and the symbols the desktop's icon theme has no match for,
// and the scripts and styles of the browser's own page bridges and pages.
struct AppResources {
    static constexpr const char* releaseNotes = "/io/korvalin/Browser/RELEASE_NOTES.md";
    static constexpr const char* desktopEntry = "/io/korvalin/Browser/io.korvalin.Browser.desktop";
    static constexpr const char* icon = "/io/korvalin/Browser/icons/hicolor/scalable/apps/io.korvalin.Browser.svg";
    static constexpr const char* pages = "/io/korvalin/Browser/pages/";

    static GResource* get();
    // A resource's text, from `bundle` or else the program's own resources;
    // empty when there is none.
    static std::string text(const std::string& path, GResource* bundle = nullptr);
    // A script that is one expression, without the line end (or `;`) its file
    // ends with, so that it can be called or put inside another script.
    static std::string expression(const std::string& path, GResource* bundle = nullptr);
    // Lets windows find the application's icon and its symbols by their names,
    // also when it is not installed; needs a display. Once is enough, more is harmless.
    static void provideIcon();
};

}  // namespace korvalin

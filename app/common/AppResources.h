#pragma once

typedef struct _GResource GResource;

namespace korvalin {

// The resources compiled into the program: the release notes, the desktop
// entry, the icon and the symbols the desktop's icon theme has no match for.
struct AppResources {
    static constexpr const char* releaseNotes = "/io/korvalin/Browser/RELEASE_NOTES.md";
    static constexpr const char* desktopEntry = "/io/korvalin/Browser/io.korvalin.Browser.desktop";
    static constexpr const char* icon = "/io/korvalin/Browser/icons/hicolor/scalable/apps/io.korvalin.Browser.svg";

    static GResource* get();
    // Lets windows find the application's icon and its symbols by their names,
    // also when it is not installed; needs a display. Once is enough, more is harmless.
    static void provideIcon();
};

}  // namespace korvalin

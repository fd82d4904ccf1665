/*
 * Names the icon behind each sidebar symbol once, so code such as the tab row asks for a meaning
 * and not for a theme's file. The values are icon names that GTK looks up at run time: a misspelt
 * one still compiles and shows as a missing image. Names that begin with "korvalin-" must match
 * the files in our own resources.
 */
#pragma once

namespace korvalin::symbols {

// The Adwaita symbolic icons that stand for the sidebar's symbols, and ours
// (resources/icons) where the theme has nothing that reads the same.
inline constexpr const char* globe = "web-browser-symbolic";
inline constexpr const char* back = "go-previous-symbolic";
inline constexpr const char* forward = "go-next-symbolic";
inline constexpr const char* reload = "view-refresh-symbolic";
inline constexpr const char* close = "window-close-symbolic";
// A tab row's close button shows this in place of `close` while its tab is pinned.
inline constexpr const char* unload = "list-remove-symbolic";
inline constexpr const char* resetToHome = "edit-undo-symbolic";
inline constexpr const char* siteInfo = "korvalin-site-settings-symbolic";
inline constexpr const char* newTab = "list-add-symbolic";
// The same icon as newTab under a second name, so either can change without the other.
inline constexpr const char* newSpace = "list-add-symbolic";
inline constexpr const char* archive = "korvalin-archive-symbolic";
inline constexpr const char* dragHandle = "list-drag-handle-symbolic";
inline constexpr const char* privateWindow = "korvalin-sunglasses-symbolic";
inline constexpr const char* reminder = "korvalin-bell-fill-symbolic";
inline constexpr const char* noReminder = "korvalin-bell-symbolic";
inline constexpr const char* removeReminder = "notifications-disabled-symbolic";
inline constexpr const char* mainMenu = "open-menu-symbolic";
inline constexpr const char* downloads = "folder-download-symbolic";
inline constexpr const char* cancelDownload = "process-stop-symbolic";
inline constexpr const char* showInFolder = "system-search-symbolic";

}  // namespace korvalin::symbols

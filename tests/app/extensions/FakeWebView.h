#pragma once

#include <webkit/webkit.h>

#include <string>

namespace korvalin::apptest {

// A stand-in for a web view or window in tests without a display: a plain
// GObject with the properties the manager follows ("uri", "title",
// "is-loading", "is-active"). Owned by the caller (g_object_unref).
WebKitWebView* makeFakeWebView();
void setFakeURI(WebKitWebView* view, const std::string& uri);
void setFakeTitle(WebKitWebView* view, const std::string& title);
void setFakeLoading(WebKitWebView* view, bool loading);

}  // namespace korvalin::apptest

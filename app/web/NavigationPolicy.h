#pragma once

#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/URL.h"
#include "model/LinkTarget.h"

namespace korvalin {

// A click as the engine reports it: GDK modifier bits and the mouse button
// (1 left, 2 middle; 0 for a click made by script).
struct Click {
    unsigned modifiers = 0;
    unsigned button = 0;
    bool opensNewWindow = false;
    bool requestsWindowSize = false;

    friend bool operator==(const Click&, const Click&) = default;
};

// Ctrl-click or the middle button opens a background tab; Ctrl+Alt-click one
// with a reminder.
LinkTarget linkTarget(const Click& click);

// True when a Content-Disposition value starts with "attachment" in any case.
bool isAttachment(const std::optional<std::string>& contentDisposition);

// A response becomes a download when the view cannot show it or it is an attachment.
bool shouldDownload(bool canShowMIMEType, const std::optional<std::string>& contentDisposition);
// The same for the engine's answer to a navigation.
bool shouldDownload(WebKitResponsePolicyDecision* decision);

// The script that yields the absolute address of the page's declared icon, or null.
std::string faviconQuery();

// The declared icon of a favicon query's result; absent when the query gave
// no text or the text is no address.
std::optional<URL> declaredFaviconURL(const std::optional<std::string>& result);

}  // namespace korvalin

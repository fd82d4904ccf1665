/*
 * Answers questions about a navigation: where a click opens, whether a response becomes a download
 * and which icon a page declares. The functions that take engine values reduce them to plain ones
 * and pass those to the overload that holds the rule. The icon takes two steps: the script from
 * faviconQuery runs in the page, then declaredFaviconURL reads its result.
 */
#include "web/NavigationPolicy.h"

#include <gdk/gdk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>

#include "common/AppResources.h"

namespace korvalin {

LinkTarget linkTarget(const Click& click) {
    bool control = (click.modifiers & GDK_CONTROL_MASK) != 0;
    bool alt = (click.modifiers & GDK_ALT_MASK) != 0;
    // The middle button stands in for Ctrl, but Alt counts only with Ctrl itself: Alt with a
    // middle click sets commandClick alone.
    return korvalin::linkTarget({.commandClick = control || click.button == 2,
                                 .optionCommandClick = control && alt,
                                 .opensNewWindow = click.opensNewWindow,
                                 .requestsWindowSize = click.requestsWindowSize});
}

bool isAttachment(const std::optional<std::string>& contentDisposition) {
    if (!contentDisposition) return false;
    constexpr std::string_view attachment = "attachment";
    // std::equal reads ten characters of the value, so a shorter one has to be turned away first.
    if (contentDisposition->size() < attachment.size()) return false;
    return std::equal(attachment.begin(), attachment.end(), contentDisposition->begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

bool shouldDownload(bool canShowMIMEType, const std::optional<std::string>& contentDisposition) {
    return !canShowMIMEType || isAttachment(contentDisposition);
}

bool shouldDownload(WebKitResponsePolicyDecision* decision) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    std::optional<std::string> disposition;
    // Without headers the disposition stays empty, and the MIME type alone decides.
    if (SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr)
        if (const char* value = soup_message_headers_get_one(headers, "Content-Disposition")) disposition = value;
    return shouldDownload(webkit_response_policy_decision_is_mime_type_supported(decision), disposition);
}

std::string faviconQuery() {
    // Built on the first call and reused afterwards.
    static const std::string query = AppResources::expression(std::string(AppResources::pages) + "favicon-query.js");
    return query;
}

std::optional<URL> declaredFaviconURL(const std::optional<std::string>& result) {
    if (!result) return std::nullopt;
    return URL::parse(*result);
}

}  // namespace korvalin

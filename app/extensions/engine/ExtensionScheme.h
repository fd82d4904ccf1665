#pragma once

#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "extensions/ExtensionManifest.h"

namespace korvalin {

// The handler of "webkit-extension" addresses in one web context, and of
// "chrome-extension" ones, which extensions write for the same files. The host
// of an address is a loaded extension's lower-case UUID (or its ID as
// extensions see it); the path is a file of its package, or a page we generate
// under "/_korvalin/". The extension's own views and its own origin get every
// file; other pages of its Profile (its network session) only web-accessible
// files, judged by the page that asks (its Origin, else its Referer, else the
// address its view shows, since images, style sheets and scripts carry neither
// header), except that those headerless requests get every file once the page
// shown has framed one of the extension's pages, whose own files they then
// are; pages of other Profiles and views of ephemeral sessions nothing: the
// handler is shared by every Profile. Links are never followed and no path
// leaves the package.
class ExtensionScheme {
public:
    static constexpr const char* scheme = "webkit-extension";
    static constexpr const char* writtenScheme = "chrome-extension";
    static constexpr const char* generatedPrefix = "/_korvalin/";
    // The rest of the content-script API, below the generated prefix.
    static constexpr const char* contentAPIName = "content-api.js";

    // What the handler needs of one loaded extension.
    struct Package {
        // The extension's ID as its scripts see it (`runtime.id`), lower-cased: another name for the host.
        std::string alias;
        std::filesystem::path root;
        std::shared_ptr<const ExtensionManifest> manifest;
        // Whether a view is one of the extension's own (its pages and background).
        std::function<bool(WebKitWebView*)> isOwnView;
        // A generated page's HTML for a path below "/_korvalin/"; absent: none.
        std::function<std::optional<std::string>(const std::string& name)> generatedPage;
        // The policy header of HTML shown in a view.
        std::function<std::string(WebKitWebView*)> contentSecurityPolicy;
        // The network session of the Profile the extension is installed in.
        WebKitNetworkSession* session = nullptr;
        // The rest of the content-script API. Content worlds of any page of the
        // Profile load it, so it is served to them all: it holds no secret.
        std::function<std::string()> contentAPI;
    };

    // The handler of `context`, registered there (secure, CORS-enabled) on first use.
    static ExtensionScheme& of(WebKitWebContext* context);
    // Serves the same packages in `other` too (a context that runs extension
    // views in processes of their own); this handler must outlive it.
    void alsoServe(WebKitWebContext* other);

    void add(const std::string& host, Package package);
    void remove(const std::string& host);

    // The package path of a request path: its parts when every one is a plain
    // name (no "", "." or ".."), absent otherwise.
    static std::optional<std::filesystem::path> packagePath(const std::string& decodedPath);
    // The same for a path as extensions write it in manifests and calls
    // ("content.js" or "/content.js").
    static std::optional<std::filesystem::path> writtenPackagePath(std::string_view path);
    // The package path a script at `from` (a package path) names by `written`,
    // relative to its own file as an address would be, or from the package's
    // root when it starts with "/"; absent when it climbs out of the package.
    static std::optional<std::string> resolvedPackagePath(std::string_view written, std::string_view from);
    // A package file's bytes, opened below `root` without following links;
    // absent when it is missing, not a regular file or too large.
    static std::optional<std::string> readPackageFile(const std::filesystem::path& root,
                                                      const std::filesystem::path& relative);
    // The content type we serve a file name with.
    static std::string contentType(const std::string& fileName);

private:
    ExtensionScheme() = default;
    static void handle(WebKitURISchemeRequest* request, gpointer self);
    void serve(WebKitURISchemeRequest* request);
    // The host's package and the host itself, also when an address names the extension by its alias.
    std::map<std::string, Package>::const_iterator package(const std::string& host) const;

    std::map<std::string, Package> packages_;
};

}  // namespace korvalin

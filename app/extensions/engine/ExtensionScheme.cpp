/*
 * Answers requests for extension URLs with files from an extension's package, with pages generated
 * for it, or with its content script. One handler, kept as data on a web context, is registered
 * there and in other contexts, and holds the packages by host. A request passes through `serve`:
 * the host finds the package, the asking view's session is checked, then the initiator is worked
 * out, which decides whether the asker counts as the extension itself or must go by the manifest.
 * Packages have to be added before their URLs are asked for. File paths are checked as text first
 * and then opened part by part below the package's folder.
 */
#include "base/AsciiCase.h"
#include "common/GObjectRef.h"
#include "extensions/engine/ExtensionScheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

namespace korvalin {

namespace {

// A file is held in memory whole while it is served, so one of more than 268,435,456 bytes is
// refused; one of exactly that size is still read.
constexpr std::uint64_t largestFile = 256ull * 1024 * 1024;

// The request is finished here, so the caller has to return right after. WebKit copies the error,
// which is why it is freed here.
void fail(WebKitURISchemeRequest* request, int code, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Opens each part below the root without following any link; reads the file.
std::optional<std::string> readBelow(const std::filesystem::path& root, const std::filesystem::path& relative) {
    // The root itself may be reached through a link; the rule against links holds for the parts
    // below it.
    int directory = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return std::nullopt;
    // Expects a relative path as `packagePath` builds it: a `..` is no link, so the flags below
    // would not stop it.
    std::vector<std::string> parts;
    for (const auto& part : relative) parts.push_back(part.string());
    int current = directory;
    // Each part is opened from the descriptor of the folder before it, so renaming a folder
    // meanwhile cannot lead the walk elsewhere. For `js/lib/a.js`, `js` and `lib` must be folders
    // and `a.js` is opened as the last part. An empty path leaves the root open, which the check
    // for a regular file then refuses.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY);
        int next = ::openat(current, parts[i].c_str(), flags);
        ::close(current);
        // The folder before was closed already, so a failure here leaves no descriptor open.
        if (next < 0) return std::nullopt;
        current = next;
    }
    // Asks the open descriptor, not the path, so the file that is checked is the file that is
    // read.
    struct stat status {};
    if (::fstat(current, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) > largestFile) {
        ::close(current);
        return std::nullopt;
    }
    std::string content(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    // One `read` may return less than was asked for, so it goes on from `done` until the size is
    // reached or nothing more comes.
    while (done < content.size()) {
        auto count = ::read(current, content.data() + done, content.size() - done);
        if (count <= 0) break;
        done += static_cast<std::size_t>(count);
    }
    ::close(current);
    // A file that got shorter after its size was taken would otherwise end in zero bytes.
    content.resize(done);
    return content;
}

std::string originOfReferrer(const char* referrer) {
    if (!referrer) return "";
    GUri* uri = g_uri_parse(referrer, G_URI_FLAGS_NONE, nullptr);
    if (!uri) return "";
    std::string origin;
    if (g_uri_get_scheme(uri) && g_uri_get_host(uri)) {
        origin = std::string(g_uri_get_scheme(uri)) + "://" + g_uri_get_host(uri);
        if (g_uri_get_port(uri) > 0) origin += ":" + std::to_string(g_uri_get_port(uri));
    }
    g_uri_unref(uri);
    return origin;
}

// The pages of a view that have framed an extension's own page, each as the
// extension's host and the page's origin.
constexpr const char* framesKey = "korvalin-extension-frames";

std::string framedEntry(const std::string& host, const std::string& pageOrigin) {
    return host + " " + pageOrigin;
}

// Entries stay as long as the view does, also after it goes to another page. That page's origin is
// part of the entry, so a page of another origin does not profit from it.
void rememberFrame(WebKitWebView* view, const std::string& host, const std::string& pageOrigin) {
    auto* frames = static_cast<std::set<std::string>*>(g_object_get_data(G_OBJECT(view), framesKey));
    if (!frames) {
        frames = new std::set<std::string>;
        // From here the view owns the set and deletes it when it goes.
        g_object_set_data_full(G_OBJECT(view), framesKey, frames,
                               [](gpointer data) { delete static_cast<std::set<std::string>*>(data); });
    }
    frames->insert(framedEntry(host, pageOrigin));
}

bool hasFramed(WebKitWebView* view, const std::string& host, const std::string& pageOrigin) {
    auto* frames = static_cast<std::set<std::string>*>(g_object_get_data(G_OBJECT(view), framesKey));
    return frames && frames->count(framedEntry(host, pageOrigin));
}

void respond(WebKitURISchemeRequest* request, std::string body, const std::string& type,
             const std::vector<std::pair<std::string, std::string>>& headers) {
    auto size = static_cast<gint64>(body.size());
    // `g_bytes_new_take` frees its memory with `g_free`, so it needs a copy from GLib's allocator
    // and cannot take the string's own buffer.
    GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), body.size()), body.size());
    auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    auto response = GObjectRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    // The response takes this list over, so it is not freed here.
    SoupMessageHeaders* list = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(list, "Content-Type", type.c_str());
    for (const auto& [name, value] : headers) soup_message_headers_append(list, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), list);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    // The stream holds its own reference to the bytes, so they last until WebKit has read them.
    g_bytes_unref(bytes);
}

}  // namespace

// Makes the handler on the first call for a context and returns the same one afterwards, so
// packages added through one call are seen by all later ones.
ExtensionScheme& ExtensionScheme::of(WebKitWebContext* context) {
    // The handler lives as long as the web context it is registered in.
    constexpr const char* key = "korvalin-extension-scheme";
    if (auto existing = static_cast<ExtensionScheme*>(g_object_get_data(G_OBJECT(context), key))) return *existing;
    auto handler = new ExtensionScheme();
    g_object_set_data_full(G_OBJECT(context), key, handler,
                           [](gpointer data) { delete static_cast<ExtensionScheme*>(data); });
    handler->alsoServe(context);
    return *handler;
}

// The handler is passed as a bare pointer with no destroy notice: the context it was made for in
// `of` has to outlive every other context served here. Registering the names as secure keeps HTTPS
// pages from blocking these files as mixed content; CORS has to be enabled for cross-origin
// requests to be made to them at all.
void ExtensionScheme::alsoServe(WebKitWebContext* other) {
    auto security = webkit_web_context_get_security_manager(other);
    for (const char* name : {scheme, writtenScheme}) {
        webkit_web_context_register_uri_scheme(other, name, &ExtensionScheme::handle, this, nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(security, name);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name);
    }
}

// Replaces a package already under this host. `serve` lower-cases the host it looks up, so the
// host and the alias have to be in lower case to be found.
void ExtensionScheme::add(const std::string& host, Package package) { packages_[host] = std::move(package); }

void ExtensionScheme::remove(const std::string& host) { packages_.erase(host); }

std::optional<std::string> ExtensionScheme::readPackageFile(const std::filesystem::path& root,
                                                            const std::filesystem::path& relative) {
    return readBelow(root, relative);
}

// Takes `js/a.js` and `/js/a.js` alike. Just one leading slash is dropped, so `//a.js` is refused
// for its empty first part, as is an empty path.
std::optional<std::filesystem::path> ExtensionScheme::writtenPackagePath(std::string_view path) {
    return packagePath("/" + std::string(path.starts_with("/") ? path.substr(1) : path));
}

// Resolves a reference as a URL would be, on text alone: `../img/a.png?x` from `js/lib/b.js`
// becomes `js/lib/../img/a.png` and then `js/img/a.png`. The result has no leading slash.
std::optional<std::string> ExtensionScheme::resolvedPackagePath(std::string_view written, std::string_view from) {
    written = written.substr(0, written.find_first_of("?#"));
    std::string path;
    if (written.starts_with("/")) {
        path = written;
    } else {
        auto folder = from.rfind('/');
        path = std::string(folder == std::string_view::npos ? std::string_view() : from.substr(0, folder + 1));
        path += written;
    }
    // The parts are views into `path`, which must not change until the result is put together.
    std::vector<std::string_view> parts;
    std::string_view rest(path);
    while (!rest.empty()) {
        auto end = rest.find('/');
        auto part = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A URL would stop at the top here; a reference that climbs out of the package gives
            // none instead.
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (auto part : parts) result += (result.empty() ? "" : "/") + std::string(part);
    return result;
}

// Refuses odd paths instead of tidying them, unlike `resolvedPackagePath`: an empty, `.` or `..`
// part gives none.
std::optional<std::filesystem::path> ExtensionScheme::packagePath(const std::string& decodedPath) {
    std::string_view rest(decodedPath);
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    rest.remove_prefix(1);
    std::filesystem::path result;
    std::size_t start = 0;
    // With `<=`, a trailing slash counts as one more, empty part: `/js/` gives `js`, then an empty
    // part at 3, and is refused.
    while (start <= rest.size()) {
        auto end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        auto part = rest.substr(start, end - start);
        // A zero byte would end the name early when the file is opened, so another file than the
        // one checked would be read.
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return std::nullopt;
        result /= std::string(part);
        start = end + 1;
    }
    return result;
}

// Goes by the last extension in any case: `Logo.PNG` gives `image/png`. The answer matters beyond
// the header: `serve` adds the security policy, and remembers frames, just for `text/html`.
std::string ExtensionScheme::contentType(const std::string& fileName) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html"}, {".htm", "text/html"},         {".js", "text/javascript"},
        {".mjs", "text/javascript"}, {".css", "text/css"},     {".json", "application/json"},
        {".txt", "text/plain"}, {".svg", "image/svg+xml"},     {".png", "image/png"},
        {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
        {".webp", "image/webp"}, {".ico", "image/x-icon"},     {".wasm", "application/wasm"},
        {".woff", "font/woff"}, {".woff2", "font/woff2"},      {".xml", "application/xml"},
    };
    auto found = types.find(asciiLowercase(std::filesystem::path(fileName).extension().string()));
    return found != types.end() ? found->second : "application/octet-stream";
}

// An exact host wins over an alias. An empty host stops before the search, as it would match the
// first package without an alias.
std::map<std::string, ExtensionScheme::Package>::const_iterator ExtensionScheme::package(const std::string& host) const {
    auto found = packages_.find(host);
    if (found != packages_.end() || host.empty()) return found;
    return std::find_if(packages_.begin(), packages_.end(), [&](const auto& entry) { return entry.second.alias == host; });
}

void ExtensionScheme::handle(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<ExtensionScheme*>(self)->serve(request);
}

// Every way out finishes the request once, through `fail` or `respond`.
void ExtensionScheme::serve(WebKitURISchemeRequest* request) {
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    if (!uri || !g_uri_get_host(uri)) {
        if (uri) g_uri_unref(uri);
        fail(request, G_IO_ERROR_NOT_FOUND, "Not found");
        return;
    }
    std::string host = asciiLowercase(g_uri_get_host(uri));
    std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "/";
    g_uri_unref(uri);

    auto found = this->package(host);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (found == packages_.end()) {
        fail(request, G_IO_ERROR_NOT_FOUND, "Not found");
        return;
    }
    // A request made by alias goes on under the package's own host, so frames are remembered and
    // found under one name.
    host = found->first;
    const auto& package = found->second;
    // Private browsing never reaches extension files, nor do pages of a Profile the extension is not installed in.
    auto* session = view ? webkit_web_view_get_network_session(view) : nullptr;
    // The missing view is tested first, since its session is null then. A package with no session
    // of its own is served to any session that is not ephemeral.
    if (!view || webkit_network_session_is_ephemeral(session) || (package.session && session != package.session)) {
        fail(request, G_IO_ERROR_PERMISSION_DENIED, "Denied");
        return;
    }

    SoupMessageHeaders* requestHeaders = webkit_uri_scheme_request_get_http_headers(request);
    const char* originHeader = requestHeaders ? soup_message_headers_get_one(requestHeaders, "Origin") : nullptr;
    const char* referrer = requestHeaders ? soup_message_headers_get_one(requestHeaders, "Referer") : nullptr;
    // Images, style sheets and scripts send neither header: the page of the asking view is their initiator.
    std::string initiator = originHeader ? originHeader : referrer ? originOfReferrer(referrer)
                                                                   : originOfReferrer(webkit_web_view_get_uri(view));
    // The asker counts as the extension in its own views, or when the initiator is its origin in
    // any of four spellings: either scheme name with either the host or the alias.
    bool full = package.isOwnView(view);
    for (const char* name : {scheme, writtenScheme})
        for (const std::string* own : {static_cast<const std::string*>(&host), &package.alias})
            full = full || (!own->empty() && initiator == std::string(name) + "://" + *own);

    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string type;
    if (path.starts_with(generatedPrefix) && path.substr(std::string_view(generatedPrefix).size()) == contentAPIName &&
        package.contentAPI) {
        // Given without regard to `full`, so scripts in web pages can load it too. When the
        // package has no such function, the name is treated as a generated page below.
        body = package.contentAPI();
        type = "text/javascript";
        headers.emplace_back("Access-Control-Allow-Origin", initiator.empty() ? "*" : initiator);
    } else if (path.starts_with(generatedPrefix)) {
        // Other askers get the same answer as for a page that does not exist.
        auto page = full ? package.generatedPage(path.substr(std::string_view(generatedPrefix).size()))
                         : std::nullopt;
        if (!page) {
            fail(request, G_IO_ERROR_NOT_FOUND, "Not found");
            return;
        }
        body = std::move(*page);
        type = "text/html";
    } else {
        // GLib has decoded the path already, so `%2e%2e` arrives here as `..` and is refused.
        auto relative = packagePath(path);
        if (!relative) {
            fail(request, G_IO_ERROR_NOT_FOUND, "Not found");
            return;
        }
        // `null` is what an opaque origin, such as a sandboxed frame's, sends; it names no one, so
        // the manifest is asked without an origin.
        std::optional<std::string> from;
        if (!initiator.empty() && initiator != "null") from = initiator;
        // Style sheets, classic scripts and images of a frame of the
        // extension's origin in a web page name no one: the engine tells the
        // scheme neither the frame nor its origin. They are the frame's once
        // the page there has framed one of the extension's pages (which the
        // page may do itself anyway), so it loads all of its own files.
        bool ownFrame = !originHeader && !referrer && from && hasFramed(view, host, *from);
        if (!full && !ownFrame) {
            if (!package.manifest->isWebAccessible(relative->string(), from)) {
                fail(request, G_IO_ERROR_PERMISSION_DENIED, "Denied");
                return;
            }
            headers.emplace_back("Access-Control-Allow-Origin", from ? *from : "*");
            // A document asked for without an Origin is a navigation: a frame of the page, most often.
            if (!originHeader && from && contentType(relative->filename().string()) == "text/html")
                rememberFrame(view, host, *from);
        }
        // A missing file, a link on the way, a folder and a file over the size limit all end as
        // not found.
        auto content = readBelow(package.root, *relative);
        if (!content) {
            fail(request, G_IO_ERROR_NOT_FOUND, "Not found");
            return;
        }
        body = std::move(*content);
        type = contentType(relative->filename().string());
    }
    // Covers generated pages as well as the package's own HTML files; the policy is asked for per
    // view.
    if (type == "text/html") headers.emplace_back("Content-Security-Policy", package.contentSecurityPolicy(view));
    respond(request, std::move(body), type, headers);
}

}  // namespace korvalin

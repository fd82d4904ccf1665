/*
 * Adapts an unpacked package in place, in an order that matters: the adaptation script is created
 * first, then the manifest is pointed at it, and last the pages and scripts are rewritten.
 * `backgroundEntry` and `withScriptTag` only compute text, while `prepare` and its helpers do the
 * file work. There is no rollback, so an exception leaves the steps done so far on disk. Because
 * the script is created as a new file, a second run on the same folder throws.
 */
#include "extensions/ChromeCompatibility.h"
#include "base/AsciiCase.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/FileError.h"
#include "extensions/ChromeWebStoreFailure.h"

namespace korvalin {

namespace {

// Matched as plain text, so occurrences inside strings and comments are replaced too.
constexpr std::string_view managedStorage = "browser.storage.managed";
constexpr std::string_view managedStorageStandIn = "globalThis.korvalinManagedStorage";

// Messages show the file name alone, without its folder.
std::string quoted(const std::filesystem::path& file) {
    return "\u201C" + file.filename().string() + "\u201D";
}

std::optional<std::string> readText(const std::filesystem::path& file) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) return std::nullopt;
    // GLib allocated the buffer, so it is handed over before the copy: if building the string
    // throws, `g_free` still runs. The copy uses the length, which keeps zero bytes that would
    // otherwise end the text early.
    std::unique_ptr<gchar, decltype(&g_free)> owned(contents, g_free);
    return std::string(contents, length);
}

// Absent both when the file can't be read and when it isn't valid UTF-8 (a zero byte counts as
// invalid), so callers treat the two alike and leave the file as it is.
std::optional<std::string> readUTF8(const std::filesystem::path& file) {
    auto text = readText(file);
    if (!text || !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) return std::nullopt;
    return text;
}

// Replaces the file as a whole (a new file renamed over it), so a failed
// write leaves the old one and a link in its place is replaced, not followed.
void writeText(const std::filesystem::path& file, std::string_view text) {
    GError* error = nullptr;
    if (!g_file_set_contents_full(file.c_str(), text.data(), static_cast<gssize>(text.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0644, &error)) {
        // The message is copied into `reason` before the GLib error that owns it is freed.
        std::string reason = "The file " + quoted(file) + " couldn't be saved: " + error->message;
        g_error_free(error);
        throw FileError(file, reason);
    }
}

// Writes a new file; one already there (or a link) is an error.
void createFile(const std::filesystem::path& file, std::string_view text) {
    int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        // `errno` is read right after the failed open, before another call can change it.
        if (errno == EEXIST)
            throw FileError(file, quoted(file) + " couldn't be copied because an item with the same name already exists.");
        throw FileError(file, quoted(file) + " couldn't be copied.");
    }
    std::size_t written = 0;
    // A single write may take only part of the text, so the loop goes on from the bytes already
    // accepted. An error just ends the loop: the descriptor is closed on the way out, and the
    // count then tells whether the text is complete.
    while (written < text.size()) {
        auto done = ::write(descriptor, text.data() + written, text.size() - written);
        if (done < 0) break;
        written += static_cast<std::size_t>(done);
    }
    ::close(descriptor);
    if (written < text.size()) throw FileError(file, quoted(file) + " couldn't be copied.");
}

// Works on the text alone, without looking at the disk. "js/worker.js" passes, while "", "/a.js",
// "a//b.js" and "js/../a.js" do not.
bool isPlainPackagePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    if (path.find("//") != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
    auto colon = path.find(':');
    // A colon counts only before the first slash: "data:x" is refused, "js/a:b.js" passes. Without
    // a slash the search gives `npos`, which is larger than any colon's position, so "a:b.js" is
    // refused as well.
    if (colon != std::string_view::npos && colon < path.find('/')) return false;  // a scheme
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        // Whole segments are compared, so "a..b.js" is fine. The last segment sets `start` to one
        // past the size, which ends the loop.
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// The text of a JavaScript string literal, from JSON's rules.
std::string literal(const std::string& text) {
    try {
        // `dump` adds the surrounding quotes and escapes quotes and backslashes inside, so a"b
        // becomes "a\"b".
        return nlohmann::json(text).dump();
    } catch (const nlohmann::json::exception&) {  // not UTF-8
        throw ChromeWebStoreFailure::damaged();
    }
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty text is found at each position.
std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

std::string ChromeCompatibility::backgroundEntry(std::string_view worker, bool isModule) {
    // A leading "/" names the package's root as well; anything that could
    // reach outside the package is refused, and the path is written as a
    // quoted literal so it cannot become code.
    if (worker.starts_with('/')) worker.remove_prefix(1);
    // Only one "/" was removed, so "//host/a.js" still begins with one and is refused here.
    if (!isPlainPackagePath(worker)) throw ChromeWebStoreFailure::damaged();
    // The path is written from the root again because a module import of a bare name such as
    // "bg.js" would not resolve as a path.
    auto path = literal("/" + std::string(worker));
    // Both forms run their scripts in the order given, so the adaptation is in place before the
    // worker's own code starts. For "bg.js" the classic form is
    // importScripts("/korvalin-chrome.js", "/bg.js").
    if (isModule) return "import \"/korvalin-chrome.js\";\nimport " + path + ";\n";
    return "importScripts(\"/korvalin-chrome.js\", " + path + ");\n";
}

std::string ChromeCompatibility::withScriptTag(std::string_view page) {
    // Tags may be in either case, so the search uses a lowercase copy. The position found there is
    // applied to the original, which works because changing ASCII case keeps the length.
    std::string lower = asciiLowercase(page);
    auto head = lower.find("<head");
    auto close = head == std::string::npos ? std::string::npos : lower.find('>', head);
    std::string text(page);
    if (close == std::string::npos) return std::string(scriptTag) + text;
    return text.insert(close + 1, scriptTag);
}

void ChromeCompatibility::prepare(const std::filesystem::path& folder, std::string_view script) {
    std::error_code ignored;
    // A failure to remove the folder, or its absence, doesn't stop the adaptation.
    std::filesystem::remove_all(folder / "_metadata", ignored);
    createFile(folder / scriptName, script);
    prepareManifest(folder);

    // Listed first: rewriting files while walking the folder would let the
    // walk meet the rewrites' temporary files.
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator walk(folder, error), end; !error && walk != end;
         walk.increment(error)) {
        // `is_regular_file` follows links, so links need their own test; they are never listed and
        // so never rewritten.
        if (walk->is_regular_file(ignored) && !walk->is_symlink(ignored)) files.push_back(walk->path());
    }
    for (const auto& file : files) {
        auto extension = asciiLowercase(file.extension().string());
        if (extension == ".html") {
            addScript(file);
        } else if (extension == ".js" && file.filename() != scriptName) {
            // The adaptation script is skipped by name, so its own mentions of the managed storage
            // stay. Scripts without a mention are not written again.
            auto text = readUTF8(file);
            if (!text || text->find(managedStorage) == std::string::npos) continue;
            writeText(file, replacingAll(std::move(*text), managedStorage, managedStorageStandIn));
        }
    }
}

// Leaves the manifest untouched when it is no object or has no "background" object. Otherwise it
// is written back even if neither case below applies.
void ChromeCompatibility::prepareManifest(const std::filesystem::path& folder) {
    auto file = folder / "manifest.json";
    auto text = readText(file);
    if (!text) throw FileError(file, "The file " + quoted(file) + " couldn't be opened.");
    // With exceptions turned off, a syntax error comes back as a discarded value instead of being
    // thrown.
    nlohmann::json manifest = nlohmann::json::parse(*text, nullptr, false);
    if (manifest.is_discarded()) throw FileError(file, "The data couldn't be read because it isn't in the correct format.");
    if (!manifest.is_object()) return;
    auto found = manifest.find("background");
    if (found == manifest.end() || !found->is_object()) return;
    nlohmann::json& background = *found;

    auto worker = background.find("service_worker");
    auto scripts = background.find("scripts");
    // A worker wins over "scripts" when a manifest has both; the list then stays as it is.
    if (worker != background.end() && worker->is_string()) {
        auto type = background.find("type");
        bool isModule = type != background.end() && type->is_string() && *type == "module";
        // The entry's text is built before anything is written, so a refused path leaves the
        // manifest unchanged. The entry file also exists before the manifest names it.
        writeText(folder / backgroundEntryName, backgroundEntry(worker->get<std::string>(), isModule));
        *worker = backgroundEntryName;
    } else if (scripts != background.end() && scripts->is_array() &&
               std::all_of(scripts->begin(), scripts->end(), [](const auto& item) { return item.is_string(); })) {
        // Background scripts run in list order, so ["a.js"] becomes ["korvalin-chrome.js",
        // "a.js"]. An empty list passes the test above too and gets the script alone.
        scripts->insert(scripts->begin(), scriptName);
    }
    writeText(file, manifest.dump(2));
}

// A page that isn't UTF-8 is left without the script rather than failing the whole package.
void ChromeCompatibility::addScript(const std::filesystem::path& page) {
    auto text = readUTF8(page);
    if (!text) return;
    writeText(page, withScriptTag(*text));
}

}  // namespace korvalin

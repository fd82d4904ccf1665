/*
 * Turns a manifest's JSON into an ExtensionManifest and answers questions about the result. read
 * loads the size-limited file, takes the default locale from a first pass so that the message
 * tables can be loaded, then hands the same text to parse. Many values of a wrong type are dropped
 * or left at their defaults, whereas broken JSON, an unsupported version, an invalid pattern of a
 * supported scheme or a version 3 page policy that is not local throws Error. Patterns are kept as
 * text, so requestedPatterns and isWebAccessible parse them again when asked.
 */
#include "extensions/ExtensionManifest.h"

#include <fstream>
#include <sstream>

#include "base/BoundedFile.h"
#include "base/CodePoints.h"
#include "base/Error.h"
#include "extensions/ContentSecurityPolicy.h"
#include "extensions/MatchPattern.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;

// A single string counts as a list of one, and items that are not strings are dropped. Null gives
// an empty list, so callers can pass a missing key's default straight in.
std::vector<std::string> strings(const Json& value) {
    std::vector<std::string> result;
    if (value.is_string()) {
        result.push_back(value.get<std::string>());
    } else if (value.is_array()) {
        for (const auto& item : value)
            if (item.is_string()) result.push_back(item.get<std::string>());
    }
    return result;
}

// The object test comes first so that callers may pass null for a missing parent, as parse does
// with "options_ui". The contains test must precede the lookup, because indexing a const object by
// an absent key is undefined.
std::optional<std::string> text(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return std::nullopt;
    return object[key].get<std::string>();
}

// Only sorts entries by their look: "tabs" is a name, "<all_urls>" a pattern. Whether a pattern is
// valid is decided afterwards.
bool isPatternText(std::string_view text) {
    return text == "<all_urls>" || text.find("://") != std::string_view::npos;
}

// A pattern of a scheme we handle that does not read as one refuses the
// manifest: dropping it silently would run the extension with other sites
// than it declared.
void requireValidPattern(const std::string& text) {
    // An unreadable pattern of an unsupported scheme passes without an error; callers must still
    // parse before relying on the text.
    if (!MatchPattern::parse(text) && MatchPattern::namesSupportedScheme(text))
        throw Error("The extension's manifest has an invalid match pattern: \u201c" + text + "\u201d.");
}

// Splits a permission list into API names and valid patterns; patterns of
// other schemes are left out.
void splitPermissions(const Json& list, std::set<std::string>& names, std::set<std::string>& patterns) {
    for (const auto& item : strings(list)) {
        if (isPatternText(item)) {
            requireValidPattern(item);
            if (MatchPattern::parse(item)) patterns.insert(item);
        } else {
            names.insert(item);
        }
    }
}

// The first usable form wins: service worker, then page, then scripts.
std::optional<ExtensionManifest::Background> readBackground(const Json& value, int manifestVersion) {
    if (!value.is_object()) return std::nullopt;
    ExtensionManifest::Background background;
    background.isModule = text(value, "type") == "module";
    // In a version 2 manifest a worker is passed over, and the page or scripts beside it are used.
    if (auto worker = text(value, "service_worker"); worker && manifestVersion == 3) {
        background.kind = ExtensionManifest::Background::Kind::serviceWorker;
        background.serviceWorker = *worker;
        return background;
    }
    if (auto page = text(value, "page")) {
        background.kind = ExtensionManifest::Background::Kind::page;
        background.page = *page;
        return background;
    }
    if (value.contains("scripts")) {
        background.kind = ExtensionManifest::Background::Kind::scripts;
        background.scripts = strings(value["scripts"]);
        // An empty script list counts as having no background at all.
        if (!background.scripts.empty()) return background;
    }
    return std::nullopt;
}

// One path for any size, or a map from pixel size to path.
std::map<int, std::string> readIcons(const Json& icon) {
    std::map<int, std::string> icons;
    if (icon.is_string()) {
        // Zero cannot clash with a real size, since iconSize refuses it.
        icons[0] = icon.get<std::string>();
    } else if (icon.is_object()) {
        for (auto& [size, path] : icon.items()) {
            if (!path.is_string()) continue;
            if (auto pixels = ExtensionManifest::iconSize(size)) icons[*pixels] = path.get<std::string>();
        }
    }
    return icons;
}

// Returning nothing for a value that is not an object lets parse go on to the next action key.
std::optional<ExtensionManifest::Action> readAction(const Json& value, const ExtensionMessages& messages) {
    if (!value.is_object()) return std::nullopt;
    ExtensionManifest::Action action;
    // displayable runs after resolve so that it also covers text taken from the message tables.
    if (auto title = text(value, "default_title")) action.title = displayable(messages.resolve(*title));
    action.popup = text(value, "default_popup");
    action.icons = readIcons(value.value("default_icon", Json()));
    return action;
}

ExtensionManifest::ContentScript readContentScript(const Json& value) {
    ExtensionManifest::ContentScript script;
    script.matches = strings(value.value("matches", Json()));
    script.excludeMatches = strings(value.value("exclude_matches", Json()));
    // Exclusions are checked too: losing a misspelled one would let the script run on sites it
    // meant to avoid. Nothing is removed here, so patterns of unsupported schemes stay in the
    // lists.
    for (const auto& list : {script.matches, script.excludeMatches})
        for (const auto& match : list) requireValidPattern(match);
    script.includeGlobs = strings(value.value("include_globs", Json()));
    script.excludeGlobs = strings(value.value("exclude_globs", Json()));
    script.js = strings(value.value("js", Json()));
    script.css = strings(value.value("css", Json()));
    // A missing or unknown value leaves the default, documentIdle.
    auto runAt = text(value, "run_at");
    if (runAt == "document_start") script.runAt = ExtensionManifest::ContentScript::RunAt::documentStart;
    if (runAt == "document_end") script.runAt = ExtensionManifest::ContentScript::RunAt::documentEnd;
    // Comparing JSON values avoids the exception a typed read would throw on a mismatch; the
    // string "true" simply counts as false.
    script.allFrames = value.value("all_frames", Json(false)) == Json(true);
    script.mainWorld = text(value, "world") == "MAIN";
    return script;
}

}  // namespace

ExtensionManifest ExtensionManifest::read(const std::filesystem::path& root,
                                          const std::vector<std::string>& preferredLocales) {
    // The limit is applied while reading, before any JSON is parsed.
    auto file = BoundedFile::read(root / "manifest.json", largestFile);
    if (!file) throw Error("The extension has no manifest.");
    if (file->tooLarge) throw Error("The extension's manifest is larger than 4 MB.");
    const auto& content = file->content;
    // The last two arguments turn parse exceptions off and allow comments. Broken JSON gives a
    // discarded value, which is not an object, so no locale is read and parse below reports the
    // error.
    auto raw = Json::parse(content, nullptr, false, true);
    std::optional<std::string> defaultLocale;
    if (raw.is_object()) defaultLocale = text(raw, "default_locale");
    return parse(content, ExtensionMessages::load(root, defaultLocale, preferredLocales));
}

ExtensionManifest ExtensionManifest::parse(std::string_view content, const ExtensionMessages& messages) {
    auto json = Json::parse(content, nullptr, false, true);
    if (json.is_discarded() || !json.is_object()) throw Error("The extension's manifest is not valid JSON.");
    ExtensionManifest manifest;
    // Kept as written: message references are resolved in the separate fields, not in this copy.
    manifest.json = json;
    manifest.messages = messages;
    auto version = json.value("manifest_version", Json());
    // Compared as JSON, so the string "3" is refused here and the integer read below cannot meet a
    // wrong type.
    if (version != Json(2) && version != Json(3))
        throw Error("The extension's manifest version is not supported.");
    manifest.manifestVersion = version.get<int>();
    // Names and descriptions are shown in menus, prompts and alerts.
    if (auto name = text(json, "name")) manifest.name = displayable(messages.resolve(*name));
    // A name can come out empty, for instance when its message is missing; callers then see one
    // case, an absent name.
    if (manifest.name && manifest.name->empty()) manifest.name.reset();
    manifest.version = text(json, "version").value_or("");
    manifest.description = displayable(messages.resolve(text(json, "description").value_or("")));
    manifest.defaultLocale = text(json, "default_locale");

    // Version 2 mixes API names and sites in one list, so each call fills both sets.
    if (manifest.manifestVersion == 2) {
        splitPermissions(json.value("permissions", Json()), manifest.permissions, manifest.hostPermissions);
        splitPermissions(json.value("optional_permissions", Json()), manifest.optionalPermissions,
                         manifest.optionalHostPermissions);
    } else {
        // Version 3 keeps sites apart: a pattern among API names, or a name among sites, is ignored.
        std::set<std::string> ignored;
        // Entries bound for `ignored` still go through the pattern check, so an invalid pattern
        // among API names refuses the manifest.
        splitPermissions(json.value("permissions", Json()), manifest.permissions, ignored);
        splitPermissions(json.value("optional_permissions", Json()), manifest.optionalPermissions, ignored);
        splitPermissions(json.value("host_permissions", Json()), ignored, manifest.hostPermissions);
        splitPermissions(json.value("optional_host_permissions", Json()), ignored, manifest.optionalHostPermissions);
    }

    manifest.icons = readIcons(json.value("icons", Json()));
    manifest.background = readBackground(json.value("background", Json()), manifest.manifestVersion);
    // Version 3 reads "action" only. Version 2 takes the first of the three, in this order, that
    // holds an object.
    for (const char* key : {"action", "browser_action", "page_action"}) {
        if (manifest.manifestVersion == 3 && std::string_view(key) != "action") continue;
        if (json.contains(key)) {
            manifest.action = readAction(json[key], messages);
            if (manifest.action) break;
        }
    }
    // The page in "options_ui" wins over the older "options_page" when both are given.
    if (auto page = text(json.value("options_ui", Json()), "page")) {
        manifest.optionsPage = *page;
    } else {
        manifest.optionsPage = text(json, "options_page");
    }

    if (json.contains("commands") && json["commands"].is_object()) {
        for (auto& [name, value] : json["commands"].items()) {
            if (!value.is_object()) continue;
            Command command;
            command.description = messages.resolve(text(value, "description").value_or(""));
            // Tried in order: the "linux" entry, the "default" entry, then a plain string. A
            // string is not an object, so both lookups come back empty for it.
            const auto& keys = value.value("suggested_key", Json());
            command.suggestedKey = text(keys, "linux");
            if (!command.suggestedKey) command.suggestedKey = text(keys, "default");
            if (!command.suggestedKey && keys.is_string()) command.suggestedKey = keys.get<std::string>();
            manifest.commands[name] = command;
        }
    }

    if (json.contains("web_accessible_resources") && json["web_accessible_resources"].is_array()) {
        for (const auto& entry : json["web_accessible_resources"]) {
            if (entry.is_string()) {
                // The plain-string form has no page list, and the empty `matches` opens the
                // resource to any page.
                manifest.webAccessibleResources.push_back({{entry.get<std::string>()}, {}});
            } else if (entry.is_object()) {
                WebAccessibleResources resources{strings(entry.value("resources", Json())),
                                                 strings(entry.value("matches", Json()))};
                // An entry that names no page would otherwise count as open to all.
                if (resources.matches.empty()) resources.matches.push_back("");
                manifest.webAccessibleResources.push_back(std::move(resources));
            }
        }
    }

    if (json.contains("content_scripts") && json["content_scripts"].is_array()) {
        for (const auto& entry : json["content_scripts"])
            if (entry.is_object()) manifest.contentScripts.push_back(readContentScript(entry));
    }

    // Set first, so it remains when no policy is given or when its form belongs to the other
    // manifest version: a string counts in version 2, an object's "extension_pages" in version 3.
    manifest.contentSecurityPolicy = std::string(defaultContentSecurityPolicy);
    const auto& policy = json.value("content_security_policy", Json());
    if (policy.is_string() && manifest.manifestVersion == 2) {
        manifest.contentSecurityPolicy = policy.get<std::string>();
    } else if (auto pages = text(policy, "extension_pages"); pages && manifest.manifestVersion == 3) {
        // A policy that fails the check refuses the manifest instead of falling back to the
        // default.
        if (!isLocalScriptPolicy(*pages))
            throw Error("The extension's manifest has a content security policy for its pages that allows remote "
                        "or evaluated script.");
        manifest.contentSecurityPolicy = *pages;
    }
    return manifest;
}

std::optional<int> ExtensionManifest::iconSize(std::string_view text) {
    // Four digits cap the value at 9999, so the sum cannot overflow. Refusing a leading zero rules
    // out 0 and keeps "016" and "16" from naming the same size.
    if (text.empty() || text.size() > 4 || text.front() == '0') return std::nullopt;
    int size = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // "48" gives 4, then 4 * 10 + 8 = 48.
        size = size * 10 + (c - '0');
    }
    return size;
}

// Optional host permissions are left out. Script patterns were stored unfiltered, so those that do
// not parse are skipped; the set merges duplicates.
std::set<std::string> ExtensionManifest::requestedPatterns() const {
    auto patterns = hostPermissions;
    for (const auto& script : contentScripts)
        for (const auto& match : script.matches)
            if (MatchPattern::parse(match)) patterns.insert(match);
    return patterns;
}

bool ExtensionManifest::isWebAccessible(std::string_view path, const std::optional<std::string>& initiator) const {
    // One leading slash is dropped here and from each resource below, so "/a.png" and "a.png"
    // match each other.
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    for (const auto& entry : webAccessibleResources) {
        bool fileListed = false;
        // Taken by value because the slash is erased from it.
        for (auto resource : entry.resources) {
            if (!resource.empty() && resource.front() == '/') resource.erase(0, 1);
            if (MatchPattern::globMatches(resource, path)) fileListed = true;
        }
        if (!fileListed) continue;
        // Tested before the initiator, so an unknown initiator can still reach unrestricted
        // entries.
        if (entry.matches.empty()) return true;
        // Goes on instead of returning false, because a later entry may be unrestricted.
        if (!initiator) continue;
        for (const auto& match : entry.matches) {
            auto pattern = MatchPattern::parse(match);
            // Initiators are origins without a path; patterns name paths.
            if (pattern && (pattern->matches(*initiator) || pattern->matches(*initiator + "/"))) return true;
        }
    }
    return false;
}

}  // namespace korvalin

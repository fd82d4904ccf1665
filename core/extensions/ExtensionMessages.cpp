/*
 * Loads an extension's translated messages and fills them into texts. load picks at most two
 * tables, the first preferred locale that has one and then the default locale, and they are added
 * in that order so that earlier entries win. Named placeholders are expanded once, when a table is
 * added, while "$1" to "$9" and "$$" stay in the stored text until message is called. Names are
 * lowercased both when stored and when looked up, which makes them case-insensitive.
 */
#include "extensions/ExtensionMessages.h"
#include "base/AsciiCase.h"
#include "base/BoundedFile.h"
#include "base/Error.h"
#include "extensions/ExtensionManifest.h"

#include <algorithm>
#include <cctype>

namespace korvalin {

namespace {

// A missing or malformed table gives nothing, so load can try the next locale; one over the size
// limit throws and stops the loading.
std::optional<nlohmann::json> readTable(const std::filesystem::path& file) {
    auto read = BoundedFile::read(file, ExtensionManifest::largestFile);
    if (!read) return std::nullopt;
    if (read->tooLarge)
        throw Error("The extension's messages in " + file.parent_path().filename().string() + " are larger than 4 MB.");
    auto table = nlohmann::json::parse(read->content, nullptr, false, true);
    if (table.is_discarded() || !table.is_object()) return std::nullopt;
    return table;
}

// "$name$" → the placeholder's content (itself "$1" or literal text).
std::string expandNamedPlaceholders(const std::string& message, const nlohmann::json& placeholders) {
    if (!placeholders.is_object()) return message;
    std::map<std::string, std::string> contents;
    for (auto& [name, value] : placeholders.items()) {
        if (value.is_object() && value.contains("content") && value["content"].is_string())
            contents[asciiLowercase(name)] = value["content"].get<std::string>();
    }
    std::string result;
    // With "user" standing for "$1", "Hi $USER$!" becomes "Hi $1!". Inserted content is not
    // scanned again, and the dollar of an unknown name is copied as it is.
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '$') {
            auto close = message.find('$', i + 1);
            // Two adjacent dollars enclose no name and are not a placeholder here.
            if (close != std::string::npos && close > i + 1) {
                auto name = asciiLowercase(std::string_view(message).substr(i + 1, close - i - 1));
                if (auto found = contents.find(name); found != contents.end()) {
                    result += found->second;
                    // Continues after the closing dollar, once the loop has added one.
                    i = close;
                    continue;
                }
            }
        }
        result += message[i];
    }
    return result;
}

}  // namespace

ExtensionMessages ExtensionMessages::load(const std::filesystem::path& root,
                                          const std::optional<std::string>& defaultLocale,
                                          const std::vector<std::string>& preferredLocales) {
    std::vector<std::string> candidates;
    // Each locale is followed by its bare language: "de_AT" tries "de_AT", then "de".
    for (const auto& locale : preferredLocales) {
        candidates.push_back(locale);
        if (auto underscore = locale.find('_'); underscore != std::string::npos)
            candidates.push_back(locale.substr(0, underscore));
    }
    std::vector<nlohmann::json> tables;
    std::string chosen;
    for (const auto& locale : candidates) {
        // Locale names come from the environment; keep them to one plain folder name.
        if (locale.empty() || locale.find_first_of("/\\.") != std::string::npos) continue;
        if (auto table = readTable(root / "_locales" / locale / "messages.json")) {
            tables.push_back(std::move(*table));
            chosen = locale;
            break;
        }
    }
    // Skipped when the default is the locale already loaded.
    if (defaultLocale && defaultLocale->find_first_of("/\\.") == std::string::npos && *defaultLocale != chosen) {
        if (auto table = readTable(root / "_locales" / *defaultLocale / "messages.json")) {
            tables.push_back(std::move(*table));
            // The reported locale is that of the first table used, and stays empty when there is
            // none.
            if (chosen.empty()) chosen = *defaultLocale;
        }
    }
    return fromTables(tables, chosen);
}

ExtensionMessages ExtensionMessages::fromTables(const std::vector<nlohmann::json>& tables, std::string locale) {
    ExtensionMessages messages;
    messages.locale_ = std::move(locale);
    for (const auto& table : tables) messages.add(table);
    return messages;
}

void ExtensionMessages::add(const nlohmann::json& table) {
    if (!table.is_object()) return;
    for (auto& [name, entry] : table.items()) {
        auto key = asciiLowercase(name);
        // An existing key is kept, so the default locale only fills gaps.
        if (messages_.contains(key) || !entry.is_object() || !entry.contains("message") ||
            !entry["message"].is_string())
            continue;
        messages_[key] = expandNamedPlaceholders(entry["message"].get<std::string>(),
                                                 entry.value("placeholders", nlohmann::json()));
    }
}

// An unknown name gives an empty text, not an error.
std::string ExtensionMessages::message(std::string_view name, const std::vector<std::string>& substitutions) const {
    auto found = messages_.find(asciiLowercase(name));
    if (found == messages_.end()) return "";
    const auto& text = found->second;
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (next == '$') {
                result += '$';
                ++i;
                continue;
            }
            if (next >= '1' && next <= '9') {
                // "$1" is index 0. A number without a substitution disappears from the text, and
                // only one digit is read: "$12" is "$1" followed by "2".
                auto index = static_cast<std::size_t>(next - '1');
                if (index < substitutions.size()) result += substitutions[index];
                ++i;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

// "__MSG_appName__ Beta" becomes the text of "appName" followed by " Beta". Inserted text is not
// searched for further references.
std::string ExtensionMessages::resolve(std::string_view text) const {
    std::string result;
    std::size_t position = 0;
    while (true) {
        auto start = text.find("__MSG_", position);
        if (start == std::string_view::npos) break;
        auto end = text.find("__", start + 6);
        // Without a closing "__" the rest is copied unchanged.
        if (end == std::string_view::npos) break;
        result += text.substr(position, start - position);
        result += message(text.substr(start + 6, end - start - 6));
        position = end + 2;
    }
    result += text.substr(position);
    return result;
}

// Keys are the lowercased names, and the texts still hold "$1" and "$$" for the receiver to
// replace.
nlohmann::json ExtensionMessages::scriptTable() const {
    nlohmann::json table = nlohmann::json::object();
    for (const auto& [name, text] : messages_) table[name] = text;
    return table;
}

}  // namespace korvalin

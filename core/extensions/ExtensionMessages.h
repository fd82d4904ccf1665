#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvalin {

// The localized messages of an extension ("_locales/<locale>/messages.json"):
// the best of the user's locales, falling back to the default locale.
class ExtensionMessages {
public:
    ExtensionMessages() = default;
    // Reads the messages of the first of `preferredLocales` the package has
    // ("en_GB" also tries "en"), then of `defaultLocale`, the later filling
    // gaps. Unreadable files count as absent; files above the manifest's
    // size limit throw Error.
    static ExtensionMessages load(const std::filesystem::path& root, const std::optional<std::string>& defaultLocale,
                                  const std::vector<std::string>& preferredLocales);
    // From already-parsed message tables, best first (for scripts and tests).
    static ExtensionMessages fromTables(const std::vector<nlohmann::json>& tables, std::string locale);

    // The message with `$1`…`$9` and named placeholders filled in; "" when unknown.
    std::string message(std::string_view name, const std::vector<std::string>& substitutions = {}) const;
    // Replaces every "__MSG_name__" in `text` by its message.
    std::string resolve(std::string_view text) const;

    // The locale the messages came from ("" when none), as the UI language.
    const std::string& locale() const { return locale_; }
    // The table scripts use: lower-case name → message with named placeholders
    // already turned into their `$n` contents.
    nlohmann::json scriptTable() const;

private:
    void add(const nlohmann::json& table);

    std::map<std::string, std::string> messages_;  // lower-case name → placeholders expanded
    std::string locale_;
};

}  // namespace korvalin

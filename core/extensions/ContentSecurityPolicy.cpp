#include "extensions/ContentSecurityPolicy.h"

#include <vector>

namespace korvalin {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string contentSecurityPolicyWithNonce(std::string_view policy, std::string_view nonce) {
    std::vector<std::string> directives;
    bool found = false;
    std::string source = "'nonce-" + std::string(nonce) + "'";
    std::size_t start = 0;
    while (start <= policy.size()) {
        auto end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        auto directive = trimmed(policy.substr(start, end - start));
        start = end + 1;
        if (directive.empty()) continue;
        std::string text(directive);
        auto name = directive.substr(0, directive.find(' '));
        if (name == "script-src") {
            text += " " + source;
            found = true;
        }
        directives.push_back(std::move(text));
    }
    if (!found) directives.insert(directives.begin(), "script-src 'self' " + source);
    std::string result;
    for (const auto& directive : directives) result += (result.empty() ? "" : "; ") + directive;
    return result;
}

}  // namespace korvalin

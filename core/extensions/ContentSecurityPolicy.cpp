#include "extensions/ContentSecurityPolicy.h"

#include <algorithm>
#include <vector>

#include "base/AsciiCase.h"

namespace korvalin {

namespace {

bool isASCIIWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

struct Directive {
    std::string name;  // lower case
    std::vector<std::string> sources;
};

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Tokens split at any ASCII whitespace. A token with another control
// character is no source expression and is dropped, so nothing but the
// policy's own words reaches the response header.
std::vector<std::string> tokens(std::string_view text) {
    std::vector<std::string> result;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isASCIIWhitespace(text[at])) ++at;
        auto start = at;
        while (at < text.size() && !isASCIIWhitespace(text[at])) ++at;
        auto token = text.substr(start, at - start);
        bool printable = std::none_of(token.begin(), token.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        });
        if (!token.empty() && printable) result.emplace_back(token);
    }
    return result;
}

// One serialized policy read as the CSP grammar does: directives split at
// ";", names compared without regard to ASCII case.
std::vector<Directive> directives(std::string_view policy) {
    std::vector<Directive> result;
    for (auto text : split(policy, ';')) {
        auto words = tokens(text);
        if (words.empty()) continue;
        Directive directive{asciiLowercase(words.front()), {}};
        directive.sources.assign(words.begin() + 1, words.end());
        result.push_back(std::move(directive));
    }
    return result;
}

// The directive that counts for `name`: the first one; later ones are ignored by the engine.
Directive* find(std::vector<Directive>& list, std::string_view name) {
    auto found = std::find_if(list.begin(), list.end(), [&](const Directive& d) { return d.name == name; });
    return found == list.end() ? nullptr : &*found;
}

std::string serialized(const std::vector<Directive>& list) {
    std::string result;
    for (const auto& directive : list) {
        if (!result.empty()) result += "; ";
        result += directive.name;
        for (const auto& source : directive.sources) result += " " + source;
    }
    return result;
}

std::string withNonce(std::string_view policy, const std::string& source) {
    auto list = directives(policy);
    auto* scripts = find(list, "script-src");
    if (!scripts) {
        // Scripts fall back to default-src: keep exactly what it allows, plus the nonce.
        auto* fallback = find(list, "default-src");
        Directive added{"script-src", fallback ? fallback->sources : std::vector<std::string>{"'self'"}};
        list.insert(list.begin(), std::move(added));
        scripts = &list.front();
    }
    scripts->sources.push_back(source);
    // Script elements obey script-src-elem where the policy has one.
    if (auto* elements = find(list, "script-src-elem")) elements->sources.push_back(source);
    return serialized(list);
}

bool isHashSource(std::string_view source) {
    for (std::string_view prefix : {"'sha256-", "'sha384-", "'sha512-"})
        if (source.size() > prefix.size() + 1 && equalsIgnoringASCIICase(source.substr(0, prefix.size()), prefix) &&
            source.back() == '\'')
            return true;
    return false;
}

}  // namespace

std::string contentSecurityPolicyWithNonce(std::string_view policy, std::string_view nonce) {
    std::string source = "'nonce-" + std::string(nonce) + "'";
    // A header may carry several policies, separated by ","; each must allow the nonce.
    std::string result;
    for (auto part : split(policy, ',')) {
        if (!result.empty()) result += ", ";
        result += withNonce(part, source);
    }
    return result;
}

bool isLocalScriptPolicy(std::string_view policy) {
    auto isLocal = [](const Directive* directive) {
        return !directive || std::all_of(directive->sources.begin(), directive->sources.end(), [](const auto& source) {
            auto lower = asciiLowercase(source);
            return lower == "'self'" || lower == "'none'" || lower == "'wasm-unsafe-eval'" || isHashSource(lower);
        });
    };
    for (auto part : split(policy, ',')) {
        auto list = directives(part);
        auto* fallback = find(list, "default-src");
        auto* scripts = find(list, "script-src");
        if (!isLocal(scripts ? scripts : fallback)) return false;
        for (std::string_view name : {"object-src", "worker-src"}) {
            auto* directive = find(list, name);
            if (!isLocal(directive ? directive : scripts ? scripts : fallback)) return false;
        }
        if (!isLocal(find(list, "script-src-elem")) || !isLocal(find(list, "script-src-attr"))) return false;
    }
    return true;
}

}  // namespace korvalin

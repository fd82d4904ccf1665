#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvalin {

// Declarative network rules of the extension interface, translated into the
// engine's content-blocker rule lists. Within one extension the rule of the
// highest priority wins (at equal priority allow, allowAllRequests, block,
// upgradeScheme, redirect, in that order); a list keeps that by its order
// and by letting each rule first set aside the weaker rules before it.
// An entry sets aside only within its own list and the engine takes a
// bounded number of entries per list, so the rules may become several
// lists, each carrying the setting-aside entries that follow its part and
// may match what it matches (ContentFilterParts). Exceptions a trigger cannot
// hold (excluded request domains, excluded initiators below included ones)
// set aside everything before them where they apply; the earlier rules,
// narrowed to there (RuleScope), follow them and decide again. Only where
// that would take more entries than a list of the rule's own (with the
// stronger allows) does the rule get one.
// What the content-blocker format cannot say is refused with a reason,
// never dropped quietly.
class NetRequestRules {
public:
    // The documented limits.
    static constexpr std::size_t maxStaticRulesets = 100;
    static constexpr std::size_t maxEnabledStaticRulesets = 50;
    static constexpr std::size_t guaranteedStaticRules = 30000;
    static constexpr std::size_t maxDynamicRules = 30000;
    static constexpr std::size_t maxUnsafeDynamicRules = 5000;
    static constexpr std::size_t maxSessionRules = 5000;
    static constexpr std::size_t maxUnsafeSessionRules = 5000;
    static constexpr std::size_t maxRegexRules = 1000;
    static constexpr std::int64_t maxRuleID = 2147483647;  // ids are positive 32-bit integers

    // The engine refuses a content-blocker list of more entries.
    static constexpr std::size_t engineFilterSize = 150000;
    // Rules whose exceptions take a list of their own, at most.
    static constexpr std::size_t maxSeparateFilters = 64;

    struct Refusal {
        std::int64_t id = 0;
        std::string reason;
        std::size_t list = 0;  // which of the lists translated together
        friend bool operator==(const Refusal&, const Refusal&) = default;
    };
    struct Translation {
        std::vector<std::string> filters;  // content-blocker lists as JSON text, each of its entries in order
        std::vector<std::set<std::size_t>> filterLists;  // for each, the lists its own entries come from
        std::vector<Refusal> refused;
    };

    // Why a rule breaks the interface's own rules (the whole update fails), or none.
    static std::optional<std::string> invalid(const nlohmann::json& rule);
    // Rules other than block, allow, allowAllRequests and upgradeScheme count against the "unsafe" limits.
    static bool isUnsafe(const nlohmann::json& rule);
    static bool usesRegex(const nlohmann::json& rule);

    // Translates valid rules; invalid ones are refused too. `extensionBaseURL`
    // ("webkit-extension://<host>/") resolves redirects to extension paths.
    // Each content-blocker list holds at most `filterSize` entries (a rule that
    // cannot fit with the exceptions that must follow it is refused), and about
    // `partSize` of the rules' own where more are left (the engine compiles
    // lists side by side).
    static Translation translate(const nlohmann::json& rules, std::string_view extensionBaseURL,
                                 std::size_t filterSize = engineFilterSize, std::size_t partSize = engineFilterSize);
    // Several lists as one (ids are unique within each list only), as an
    // extension's static, dynamic and session rules meet.
    static Translation translate(const std::vector<nlohmann::json>& lists, std::string_view extensionBaseURL,
                                 std::size_t filterSize = engineFilterSize, std::size_t partSize = engineFilterSize);
    // The same over rules that stay where they are: tens of thousands take a while to copy.
    using RuleList = std::vector<const nlohmann::json*>;
    static Translation translate(const std::vector<RuleList>& lists, std::string_view extensionBaseURL,
                                 std::size_t filterSize = engineFilterSize, std::size_t partSize = engineFilterSize);

    // A `urlFilter` as a content-blocker expression, or none when it cannot be one.
    static std::optional<std::string> urlFilterExpression(std::string_view filter);
    // Why a `regexFilter` is outside what the content-blocker compiler takes, or none.
    static std::optional<std::string> unsupportedRegex(std::string_view regex);
};

}  // namespace korvalin

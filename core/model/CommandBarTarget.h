#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/URL.h"

namespace korvalin {

// What the Command Bar's typed text stands for: a web address, loaded as it is,
// or search words, sent to the web search service.
struct CommandBarTarget {
    struct Address {
        URL url;
        friend bool operator==(const Address&, const Address&) = default;
    };
    struct Search {
        std::string text;  // the trimmed input
        friend bool operator==(const Search&, const Search&) = default;
    };

    std::variant<Address, Search> value;

    // Classifies the typed text; absent when nothing but white space was typed.
    static std::optional<CommandBarTarget> fromInput(std::string_view input);

    // The address a tab loads for this target.
    URL destination() const;

    friend bool operator==(const CommandBarTarget&, const CommandBarTarget&) = default;
};

}  // namespace korvalin

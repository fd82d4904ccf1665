#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/UUID.h"

namespace korvalin {

enum class SplitAxis { horizontal, vertical };
std::string_view rawValue(SplitAxis axis);
std::optional<SplitAxis> splitAxisFromRaw(std::string_view raw);

// The side of a pane beside which a tab is put, or toward which the focus moves.
enum class SplitEdge { left, right, top, bottom };

// How the panes of a split are arranged: a tab's pane, or a division of the
// rectangle among children side by side (horizontal) or stacked (vertical).
struct SplitLayout {
    struct Division {
        SplitAxis axis = SplitAxis::horizontal;
        std::vector<SplitLayout> children;
        std::vector<double> sizes;
        friend bool operator==(const Division&, const Division&);
    };

    std::variant<UUID, Division> node;

    static SplitLayout tab(UUID id) { return SplitLayout{id}; }
    // Takes children and sizes as given, without normalising.
    static SplitLayout division(SplitAxis axis, std::vector<SplitLayout> children, std::vector<double> sizes);

    const UUID* tabID() const { return std::get_if<UUID>(&node); }
    const Division* divisionNode() const { return std::get_if<Division>(&node); }

    // The leaves' IDs, depth first, children in order.
    std::vector<UUID> tabIDs() const;
    // The neighbouring pane of `of` toward an edge.
    std::optional<UUID> pane(SplitEdge toward, const UUID& of) const;
    SplitLayout inserting(const UUID& newID, SplitEdge at, const UUID& of) const;
    std::optional<SplitLayout> removing(const UUID& id) const;
    // `divisionAt` is the path of child indices to the division; `to` gives one positive size
    // per child in any unit. Absent when the path or the sizes do not fit.
    std::optional<SplitLayout> resizing(const std::vector<int>& divisionAt, const std::vector<double>& to) const;

    // The stored JSON text. Writing throws Error for a non-finite size;
    // reading throws DecodingError for text that is not a layout. Read sizes
    // always are fractions: positive finite ones are scaled to sum 1, others
    // give each child an equal share.
    std::string jsonText() const;
    static SplitLayout fromJSONText(std::string_view text);
    nlohmann::json json() const;
    static SplitLayout fromJSON(const nlohmann::json& value);

    friend bool operator==(const SplitLayout&, const SplitLayout&) = default;
};

}  // namespace korvalin

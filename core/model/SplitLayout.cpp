#include "model/SplitLayout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/Error.h"

namespace korvalin {

std::string_view rawValue(SplitAxis axis) {
    switch (axis) {
    case SplitAxis::horizontal: return "horizontal";
    case SplitAxis::vertical: return "vertical";
    }
    return "horizontal";
}

std::optional<SplitAxis> splitAxisFromRaw(std::string_view raw) {
    if (raw == "horizontal") return SplitAxis::horizontal;
    if (raw == "vertical") return SplitAxis::vertical;
    return std::nullopt;
}

bool operator==(const SplitLayout::Division& a, const SplitLayout::Division& b) {
    return a.axis == b.axis && a.children == b.children && a.sizes == b.sizes;
}

SplitLayout SplitLayout::division(SplitAxis axis, std::vector<SplitLayout> children, std::vector<double> sizes) {
    return SplitLayout{Division{axis, std::move(children), std::move(sizes)}};
}

namespace {

using Pair = std::pair<SplitLayout, double>;

// A pane's rectangle in the unit square; y grows downward, so the top edge is y = 0.
struct PaneRect {
    double minX = 0;
    double minY = 0;
    double maxX = 1;
    double maxY = 1;
};

// Children and sizes are paired position by position; the surplus of the longer list is ignored.
std::size_t pairCount(const SplitLayout::Division& division) {
    return std::min(division.children.size(), division.sizes.size());
}

// Builds a division from (child, size) pairs: a child of the same axis is flattened one level
// into it, a lone child stands alone, and the sizes are normalised to sum 1.
std::optional<SplitLayout> divide(SplitAxis axis, std::vector<Pair> pairs) {
    std::vector<Pair> flat;
    flat.reserve(pairs.size());
    for (auto& [child, size] : pairs) {
        const SplitLayout::Division* inner = child.divisionNode();
        if (inner != nullptr && inner->axis == axis) {
            for (std::size_t i = 0, n = pairCount(*inner); i < n; ++i) {
                flat.emplace_back(inner->children[i], inner->sizes[i] * size);
            }
        } else {
            flat.emplace_back(std::move(child), size);
        }
    }
    if (flat.empty()) return std::nullopt;
    if (flat.size() == 1) return std::move(flat.front().first);

    double total = 0;
    for (const auto& pair : flat) total += pair.second;
    SplitLayout::Division result{axis, {}, {}};
    result.children.reserve(flat.size());
    result.sizes.reserve(flat.size());
    for (auto& [child, size] : flat) {
        result.children.push_back(std::move(child));
        result.sizes.push_back(size / total);
    }
    return SplitLayout{std::move(result)};
}

void layOut(const SplitLayout& layout, const PaneRect& rect, std::vector<std::pair<UUID, PaneRect>>& panes) {
    if (const UUID* id = layout.tabID()) {
        panes.emplace_back(*id, rect);
        return;
    }
    const SplitLayout::Division& division = *layout.divisionNode();
    double width = rect.maxX - rect.minX;
    double height = rect.maxY - rect.minY;
    double offset = 0;
    for (std::size_t i = 0, n = pairCount(division); i < n; ++i) {
        double size = division.sizes[i];
        PaneRect part = rect;
        if (division.axis == SplitAxis::horizontal) {
            part.minX = rect.minX + width * offset;
            part.maxX = part.minX + width * size;
        } else {
            part.minY = rect.minY + height * offset;
            part.maxY = part.minY + height * size;
        }
        layOut(division.children[i], part, panes);
        offset += size;
    }
}

constexpr double tolerance = 1e-9;

const char* const writingFailure = "The data couldn't be written because it isn't in the correct format.";

// Stored text is our own, but a corrupt row must not exhaust the stack.
constexpr int maximumReadDepth = 512;

}  // namespace

std::vector<UUID> SplitLayout::tabIDs() const {
    std::vector<UUID> ids;
    if (const UUID* id = tabID()) {
        ids.push_back(*id);
        return ids;
    }
    for (const SplitLayout& child : divisionNode()->children) {
        std::vector<UUID> below = child.tabIDs();
        ids.insert(ids.end(), below.begin(), below.end());
    }
    return ids;
}

std::optional<UUID> SplitLayout::pane(SplitEdge toward, const UUID& of) const {
    std::vector<std::pair<UUID, PaneRect>> panes;
    layOut(*this, PaneRect{}, panes);

    std::size_t sourceIndex = panes.size();
    for (std::size_t i = 0; i < panes.size(); ++i) {
        if (panes[i].first == of) {
            sourceIndex = i;
            break;
        }
    }
    if (sourceIndex == panes.size()) return std::nullopt;
    const PaneRect source = panes[sourceIndex].second;

    std::optional<UUID> best;
    double bestOverlap = 0;
    for (std::size_t i = 0; i < panes.size(); ++i) {
        // A pane of no extent would otherwise touch itself.
        if (i == sourceIndex) continue;
        const PaneRect& rect = panes[i].second;
        double gap = 0;
        double overlap = 0;
        switch (toward) {
        case SplitEdge::left: gap = source.minX - rect.maxX; break;
        case SplitEdge::right: gap = rect.minX - source.maxX; break;
        case SplitEdge::top: gap = source.minY - rect.maxY; break;
        case SplitEdge::bottom: gap = rect.minY - source.maxY; break;
        }
        if (!(std::abs(gap) < tolerance)) continue;
        if (toward == SplitEdge::left || toward == SplitEdge::right) {
            overlap = std::min(source.maxY, rect.maxY) - std::max(source.minY, rect.minY);
        } else {
            overlap = std::min(source.maxX, rect.maxX) - std::max(source.minX, rect.minX);
        }
        if (!(overlap > tolerance)) continue;
        // Among overlaps equal within the tolerance, the first pane keeps its place.
        if (!best || overlap > bestOverlap + tolerance) {
            best = panes[i].first;
            bestOverlap = overlap;
        }
    }
    return best;
}

SplitLayout SplitLayout::inserting(const UUID& newID, SplitEdge at, const UUID& of) const {
    if (const UUID* id = tabID()) {
        if (*id != of) return *this;
        SplitAxis axis = (at == SplitEdge::left || at == SplitEdge::right) ? SplitAxis::horizontal : SplitAxis::vertical;
        bool newFirst = at == SplitEdge::left || at == SplitEdge::top;
        SplitLayout added = tab(newID);
        SplitLayout target = tab(of);
        if (newFirst) return division(axis, {added, target}, {0.5, 0.5});
        return division(axis, {target, added}, {0.5, 0.5});
    }
    const Division& current = *divisionNode();
    std::vector<Pair> pairs;
    pairs.reserve(pairCount(current));
    for (std::size_t i = 0, n = pairCount(current); i < n; ++i) {
        pairs.emplace_back(current.children[i].inserting(newID, at, of), current.sizes[i]);
    }
    if (auto rebuilt = divide(current.axis, std::move(pairs))) return std::move(*rebuilt);
    return *this;
}

std::optional<SplitLayout> SplitLayout::removing(const UUID& id) const {
    if (const UUID* leaf = tabID()) {
        if (*leaf == id) return std::nullopt;
        return *this;
    }
    const Division& current = *divisionNode();
    std::vector<Pair> pairs;
    pairs.reserve(pairCount(current));
    for (std::size_t i = 0, n = pairCount(current); i < n; ++i) {
        if (auto child = current.children[i].removing(id)) pairs.emplace_back(std::move(*child), current.sizes[i]);
    }
    return divide(current.axis, std::move(pairs));
}

std::optional<SplitLayout> SplitLayout::resizing(const std::vector<int>& divisionAt, const std::vector<double>& to) const {
    std::optional<SplitLayout> result;
    std::vector<const SplitLayout*> trail{this};
    for (int index : divisionAt) {
        const Division* current = trail.back()->divisionNode();
        if (current == nullptr || index < 0 || static_cast<std::size_t>(index) >= current->children.size()) return std::nullopt;
        trail.push_back(&current->children[static_cast<std::size_t>(index)]);
    }

    const Division* target = trail.back()->divisionNode();
    if (target == nullptr || to.size() != target->children.size()) return std::nullopt;
    // Sizes must be positive numbers; an infinite size or sum would normalise to NaN or 0,
    // which could neither be drawn nor stored.
    double total = 0;
    for (double size : to) {
        if (!(size > 0) || !std::isfinite(size)) return std::nullopt;
        total += size;
    }
    if (!std::isfinite(total)) return std::nullopt;

    std::vector<Pair> pairs;
    pairs.reserve(to.size());
    for (std::size_t i = 0; i < to.size(); ++i) pairs.emplace_back(target->children[i], to[i]);
    result = divide(target->axis, std::move(pairs));
    if (!result) return std::nullopt;

    // Put the resized division back in place; the divisions above keep their axes and sizes.
    for (std::size_t level = divisionAt.size(); level > 0; --level) {
        SplitLayout parent = *trail[level - 1];
        auto& parentDivision = std::get<Division>(parent.node);
        parentDivision.children[static_cast<std::size_t>(divisionAt[level - 1])] = std::move(*result);
        result = std::move(parent);
    }
    return result;
}

nlohmann::json SplitLayout::json() const {
    if (const UUID* id = tabID()) {
        return nlohmann::json{{"tab", nlohmann::json{{"_0", id->string()}}}};
    }
    const Division& current = *divisionNode();
    nlohmann::json children = nlohmann::json::array();
    for (const SplitLayout& child : current.children) children.push_back(child.json());
    nlohmann::json sizes = nlohmann::json::array();
    for (double size : current.sizes) {
        if (!std::isfinite(size)) throw Error(writingFailure);
        sizes.push_back(size);
    }
    nlohmann::json body = nlohmann::json::object();
    body["_0"] = std::string(rawValue(current.axis));
    body["_1"] = std::move(children);
    body["sizes"] = std::move(sizes);
    return nlohmann::json{{"division", std::move(body)}};
}

std::string SplitLayout::jsonText() const {
    return json().dump();
}

namespace {

// Stored fractions whose sum is this close to 1 are kept exactly as stored.
constexpr double sumTolerance = 1e-9;

SplitLayout read(const nlohmann::json& value, int depth) {
    if (depth > maximumReadDepth || !value.is_object()) throw DecodingError();

    if (auto leaf = value.find("tab"); leaf != value.end()) {
        if (!leaf->is_object()) throw DecodingError();
        auto idValue = leaf->find("_0");
        if (idValue == leaf->end() || !idValue->is_string()) throw DecodingError();
        auto id = UUID::parse(idValue->get_ref<const std::string&>());
        if (!id) throw DecodingError();
        return SplitLayout::tab(*id);
    }

    auto body = value.find("division");
    if (body == value.end() || !body->is_object()) throw DecodingError();
    auto axisValue = body->find("_0");
    if (axisValue == body->end() || !axisValue->is_string()) throw DecodingError();
    auto axis = splitAxisFromRaw(axisValue->get_ref<const std::string&>());
    if (!axis) throw DecodingError();
    auto childrenValue = body->find("_1");
    if (childrenValue == body->end() || !childrenValue->is_array()) throw DecodingError();

    std::vector<SplitLayout> children;
    children.reserve(childrenValue->size());
    for (const nlohmann::json& child : *childrenValue) children.push_back(read(child, depth + 1));

    // Sizes are taken when they match the children and are positive and finite,
    // scaled to share the whole when they do not already; anything else shares
    // equally. Panes are laid out from these fractions, so a hand-edited [50, 50]
    // must not place a divider fifty widths away.
    std::vector<double> sizes;
    bool storedSizesFit = false;
    if (auto sizesValue = body->find("sizes"); sizesValue != body->end() && sizesValue->is_array() && sizesValue->size() == children.size()) {
        storedSizesFit = true;
        double sum = 0;
        for (const nlohmann::json& size : *sizesValue) {
            double value = size.is_number() ? size.get<double>() : 0;
            if (!(value > 0) || !std::isfinite(value)) {
                storedSizesFit = false;
                break;
            }
            sizes.push_back(value);
            sum += value;
        }
        if (storedSizesFit && !std::isfinite(sum)) storedSizesFit = false;
        if (storedSizesFit && std::abs(sum - 1.0) > sumTolerance) {
            for (double& size : sizes) size /= sum;
        }
    }
    if (!storedSizesFit) {
        sizes.clear();
        if (!children.empty()) sizes.assign(children.size(), 1.0 / static_cast<double>(children.size()));
    }
    return SplitLayout::division(*axis, std::move(children), std::move(sizes));
}

}  // namespace

SplitLayout SplitLayout::fromJSON(const nlohmann::json& value) {
    return read(value, 0);
}

SplitLayout SplitLayout::fromJSONText(std::string_view text) {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) throw DecodingError();
    return fromJSON(value);
}

}  // namespace korvalin

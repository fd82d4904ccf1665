/*
 * Distributes filter entries over several JSON lists of limited size. An entry that sets aside
 * acts on what stands before it, so it is copied into each list holding entries it may concern,
 * while other entries stand in one list only. `pack` first refuses rules that can't fit, then
 * plans the lists as `Filling`s, which hold indices into `ordered` and pointers to units, and
 * `materialize` finally writes their text. `SetAsides` supplies the number of copies a list must
 * carry; its positions hold only as long as `ordered` keeps its order.
 */
#include "extensions/ContentFilterParts.h"

#include <algorithm>
#include <tuple>

namespace korvalin {

namespace {

using Json = nlohmann::json;
using Entry = ContentFilterParts::Entry;
using Unit = ContentFilterParts::Unit;

// The entries that set aside, by site, to count those after a position.
class SetAsides {
public:
    explicit SetAsides(const std::vector<Entry>& ordered) {
        // Positions are added in rising order, so both kinds of list are sorted, as the binary
        // search in `after` needs.
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            if (!ordered[i].setsAside) continue;
            all_.push_back(i);
            bySite_[ordered[i].site].push_back(i);
        }
    }
    // Those at `position` or later on `site` (empty: those that may match any address).
    std::size_t on(const std::string& site, std::size_t position) const {
        auto found = bySite_.find(site);
        return found == bySite_.end() ? 0 : after(found->second, position);
    }
    std::size_t any(std::size_t position) const { return after(all_, position); }
    // What a list whose own entries are on `sites` (from `first` on) must carry.
    std::size_t needed(const std::map<std::string, std::size_t>& sites, std::size_t first) const {
        // Own entries that may match any address need the later exceptions of all sites. Otherwise
        // the exceptions without a site count from `first`, and those of each site only from that
        // site's own first position.
        if (sites.count("")) return any(first);
        std::size_t count = on("", first);
        for (const auto& [site, from] : sites) count += on(site, from);
        return count;
    }
    const std::vector<std::size_t>& all() const { return all_; }

private:
    static std::size_t after(const std::vector<std::size_t>& positions, std::size_t position) {
        // With positions 2, 5 and 9, asking from 5 on gives 2.
        return static_cast<std::size_t>(positions.end() -
                                        std::lower_bound(positions.begin(), positions.end(), position));
    }
    std::vector<std::size_t> all_;
    // The key "" holds the entries without a site; `all_` holds those and the ones with a site.
    std::map<std::string, std::vector<std::size_t>> bySite_;
};

// Where an entry can match: the site of the address and the sites of the top document.
struct Reach {
    std::string site;
    std::set<std::string> tops;  // empty: any
    // The order has no meaning of its own; it lets reaches be kept in a set.
    friend auto operator<=>(const Reach&, const Reach&) = default;
};

// Reads the top documents from the entry's JSON, so the entry's text must still be there and
// valid; a syntax error throws.
Reach reachOf(const Entry& entry) {
    Reach reach{entry.site, {}};
    auto parsed = Json::parse(entry.entry);
    const auto& trigger = parsed["trigger"];
    if (auto domains = trigger.find("if-domain"); domains != trigger.end()) {
        for (const auto& domain : *domains) {
            auto site = ContentFilterParts::siteOf(domain.get<std::string>());
            // One domain without a usable site widens the reach to any top document. Dropping just
            // that domain would make the reach too narrow and could hide a clash.
            if (site.empty()) return {entry.site, {}};
            reach.tops.insert(site);
        }
    }
    return reach;
}

// Whether one address under one top document could match both. An empty site or an empty set fits
// anything, so two entries are apart only if both name different sites or both name tops with none
// in common.
bool meet(const Reach& a, const Reach& b) {
    if (!a.site.empty() && !b.site.empty() && a.site != b.site) return false;
    if (a.tops.empty() || b.tops.empty()) return true;
    return std::any_of(a.tops.begin(), a.tops.end(), [&](const std::string& top) { return b.tops.count(top) > 0; });
}

// A list being filled: its own ordered entries, the units it holds and the sites they are on.
struct Filling {
    // Indices into `ordered` of entries that don't set aside.
    std::vector<std::size_t> own;
    // Points into the caller's units, which must stay in place until the list is written.
    std::vector<const Unit*> units;
    std::map<std::string, std::size_t> sites;  // site → its first position here
    std::set<Reach> ownReach;                  // of the units' own entries
    // The earliest position in the list, from which exceptions can matter. It starts at the
    // maximum so that the first `min` replaces it.
    std::size_t first = SIZE_MAX;
    // Counted against the part size. A unit adds all its entries here, those that set aside
    // included.
    std::size_t ownCount = 0;

    void addSite(const std::string& site, std::size_t position) {
        // `emplace` leaves a known site alone, so the smaller position has to be kept by hand.
        auto [found, added] = sites.emplace(site, position);
        if (!added) found->second = std::min(found->second, position);
        first = std::min(first, position);
    }
};

// The list of a filling: its own entries and the units where they stand, and the
// entries that set aside after them on their sites.
// Own entries move into their one list; those that set aside are copied.
ContentFilterParts::Part materialize(const Filling& filling, std::vector<Entry>& ordered, const SetAsides& setAsides) {
    // (position, after a unit, index): a unit stands before the ordered entry of its position.
    std::vector<std::tuple<std::size_t, int, std::size_t>> order;
    for (auto index : filling.own) order.push_back({index, 1, 0});
    bool anySite = filling.sites.count("") > 0;
    for (auto index : setAsides.all()) {
        const auto& site = ordered[index].site;
        // Exceptions before the list's first position have nothing to act on. Those marked
        // `restarts` are left out of lists with units, though `needed` counts them, so the planned
        // size may be above the real one but not below it.
        if (index < filling.first || (!filling.units.empty() && ordered[index].restarts)) continue;
        auto own = filling.sites.find(site);
        // An exception without a site goes in wherever the list starts before it; one with a site
        // only if it doesn't come before the first own entry of that site.
        bool relevant = anySite || site.empty() || (own != filling.sites.end() && index >= own->second);
        if (relevant) order.push_back({index, 1, 0});
    }
    // The 0 sorts a unit ahead of the ordered entry at the same position: a unit at 4 gives (4, 0,
    // u), before (4, 1, 0). Units sharing a position keep their order in the filling.
    for (std::size_t u = 0; u < filling.units.size(); ++u) order.push_back({filling.units[u]->position, 0, u});
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    ContentFilterParts::Part part;
    auto append = [&](const std::string& entry) {
        part.filter += part.filter.empty() ? '[' : ',';
        part.filter += entry;
    };
    for (const auto& [position, kind, unit] : order) {
        if (kind == 0) {
            for (const auto& entry : filling.units[unit]->entries) {
                append(entry.entry);
                // Only entries that don't set aside name a rule of this part; copied exceptions
                // are not credited to it.
                if (!entry.setsAside) part.rules.insert(entry.rule);
            }
        } else {
            auto& entry = ordered[position];
            append(entry.entry);
            // Own entries stand in this list only: their text is not needed again.
            if (!entry.setsAside) {
                part.rules.insert(entry.rule);
                // Swapping with an empty string releases the memory, which `clear` need not do.
                // Exceptions keep their text because later lists may copy them again.
                std::string().swap(entry.entry);
            }
        }
    }
    part.filter += part.filter.empty() ? "[]" : "]";
    return part;
}

}  // namespace

// Reduces a domain to its last two labels in lowercase: "*.Ads.Example.com" gives "example.com".
// The result is empty, which callers treat as any site, for names without two labels, such as
// "localhost", ".com" or "example.".
std::string ContentFilterParts::siteOf(std::string domain) {
    if (domain.starts_with("*")) domain.erase(0, 1);
    for (auto& c : domain)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto last = domain.rfind('.');
    if (last == std::string::npos || last == 0 || last + 1 == domain.size()) return "";
    auto before = domain.rfind('.', last - 1);
    auto site = before == std::string::npos ? domain : domain.substr(before + 1);
    // Catches an empty label in the middle: "a..com" would otherwise give ".com".
    return site.starts_with(".") ? "" : site;
}

ContentFilterParts::Result ContentFilterParts::pack(std::vector<Entry> ordered, std::vector<Unit> units,
                                                    std::size_t filterSize, std::size_t partSize,
                                                    std::size_t maxUnitParts) {
    Result result;
    // A rule whose entry cannot stand in any list with the entries that must follow it is left out whole.
    {
        // Valid for this block only, as leaving out refused rules shifts the positions.
        SetAsides setAsides(ordered);
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            const auto& entry = ordered[i];
            if (entry.setsAside) continue;
            auto needed = entry.site.empty() ? setAsides.any(i) : setAsides.on("", i) + setAsides.on(entry.site, i);
            // The 1 is the entry itself. With a filter size of 3, an entry followed by three
            // exceptions it needs can't stand in any list.
            if (needed + 1 > filterSize)
                result.refused[entry.rule] = "the exceptions that must follow it are more than one engine filter holds";
        }
        for (auto& unit : units) {
            std::map<std::string, std::size_t> sites;
            for (const auto& entry : unit.entries)
                if (!entry.setsAside) sites.emplace(entry.site, unit.position);
            // A unit can't be split, so its entries and the exceptions they need must fit
            // together. It is refused under the rule of its first entry.
            if (unit.entries.size() + setAsides.needed(sites, unit.position) > filterSize && !unit.entries.empty())
                result.refused[unit.entries[0].rule] =
                    "it and the exceptions that must follow it are more than one engine filter holds";
        }
        if (!result.refused.empty()) {
            std::vector<Entry> kept;
            // Old positions map to new ones, with one extra place because a unit may stand behind
            // the last ordered entry.
            std::vector<std::size_t> newIndex(ordered.size() + 1);
            for (std::size_t i = 0; i < ordered.size(); ++i) {
                // Noted before the entry is kept or dropped, so a dropped one maps to the next
                // that stays. Dropping the middle of three entries gives 0, 1, 1, 2.
                newIndex[i] = kept.size();
                if (!result.refused.count(ordered[i].rule)) kept.push_back(std::move(ordered[i]));
            }
            newIndex[ordered.size()] = kept.size();
            ordered = std::move(kept);
            std::vector<Unit> keptUnits;
            for (auto& unit : units) {
                // Units lose their refused rules in the same pass, and the rest move to the new
                // positions before anything else uses them.
                if (unit.entries.empty() || result.refused.count(unit.entries[0].rule)) continue;
                unit.position = newIndex[unit.position];
                keptUnits.push_back(std::move(unit));
            }
            units = std::move(keptUnits);
        }
    }
    // Built anew because the entries may have moved.
    SetAsides setAsides(ordered);
    std::vector<std::size_t> anywhere;
    std::map<std::string, std::vector<std::size_t>> bySite;
    std::size_t ownTotal = 0;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        if (ordered[i].setsAside) continue;
        ++ownTotal;
        (ordered[i].site.empty() ? anywhere : bySite[ordered[i].site]).push_back(i);
    }
    std::vector<Filling> fillings;
    // Both limits must hold: own entries against the part size, and everything together against
    // the filter size, since the exceptions take up room too.
    if (ownTotal > 0 && ownTotal <= partSize && ordered.size() <= filterSize) {
        // Few enough for one list: all of them in order.
        Filling all;
        for (std::size_t i = 0; i < ordered.size(); ++i)
            if (!ordered[i].setsAside) all.own.push_back(i);
        // Registering the empty site makes `materialize` take in the exceptions of all sites from
        // the first own entry on.
        all.addSite("", all.own.front());
        fillings.push_back(std::move(all));
    } else {
        // A run of one site's (or of any site's) entries split where a list is full.
        auto chunks = [&](const std::string& site, const std::vector<std::size_t>& indices) {
            for (std::size_t start = 0; start < indices.size();) {
                Filling filling;
                // Counted from the chunk's first entry. Later entries need no more than that, so
                // one count covers the whole chunk.
                auto carried = site.empty() ? setAsides.any(indices[start])
                                            : setAsides.on("", indices[start]) + setAsides.on(site, indices[start]);
                // Starts with one entry, which the refusals above guarantee to fit, so the loop
                // always advances. With a filter size of 10 and 4 carried exceptions, a chunk
                // takes up to 6 entries if the part size allows.
                std::size_t end = start + 1;
                while (end < indices.size() && end - start < partSize && end + 1 - start + carried <= filterSize) ++end;
                filling.own.assign(indices.begin() + start, indices.begin() + end);
                filling.ownCount = end - start;
                filling.addSite(site, indices[start]);
                fillings.push_back(std::move(filling));
                start = end;
            }
        };
        // Entries for any address get lists of their own, since one of them in a site's list would
        // pull in the exceptions of all sites.
        chunks("", anywhere);
        Filling current;
        // Leaves out exceptions without a site, whose number depends on the list's first position
        // and is worked out afresh for each candidate.
        std::size_t carriedOnSites = 0;  // the entries that set aside on the current filling's sites
        auto close = [&] {
            if (current.ownCount == 0) return;
            std::sort(current.own.begin(), current.own.end());
            fillings.push_back(std::move(current));
            current = Filling{};
            carriedOnSites = 0;
        };
        for (const auto& [site, indices] : bySite) {
            auto onSite = setAsides.on(site, indices.front());
            // The size if this site joined. Joining may move the list's start forward to an
            // earlier position, so exceptions without a site are counted from the smaller of the
            // two.
            auto size = current.ownCount + indices.size() + carriedOnSites + onSite +
                        setAsides.on("", std::min(current.first, indices.front()));
            if (current.ownCount > 0 && (current.ownCount + indices.size() > partSize || size > filterSize)) close();
            auto alone = indices.size() + setAsides.on("", indices.front()) + setAsides.on(site, indices.front());
            // A site too large for one list is split. The test above has already closed the
            // current list in that case, because the joined size is never below the site's own.
            if (current.ownCount == 0 && (indices.size() > partSize || alone > filterSize)) {
                chunks(site, indices);
                continue;
            }
            current.own.insert(current.own.end(), indices.begin(), indices.end());
            current.ownCount += indices.size();
            current.addSite(site, indices.front());
            carriedOnSites += setAsides.on(site, indices.front());
        }
        close();
    }

    // Units in order: each joins the first list of units whose own entries its exceptions cannot match.
    std::vector<Filling> unitFillings;
    // Runs parallel to `unitFillings`: the units' entries in each list, without the ordered
    // exceptions it must carry.
    std::vector<std::size_t> unitSizes;
    for (const auto& unit : units) {
        std::set<Reach> own, exceptions;
        std::map<std::string, std::size_t> sites;
        for (const auto& entry : unit.entries) {
            (entry.setsAside ? exceptions : own).insert(reachOf(entry));
            if (!entry.setsAside) sites.emplace(entry.site, unit.position);
        }
        Filling* joined = nullptr;
        for (std::size_t f = 0; f < unitFillings.size() && !joined; ++f) {
            auto& filling = unitFillings[f];
            if (filling.ownCount + unit.entries.size() > partSize) continue;
            // Tests only the new unit's exceptions against the entries already held. The other
            // direction needs no test as long as units come in order of position: the held
            // exceptions then stand before the new entries and don't act on them.
            bool clash = std::any_of(exceptions.begin(), exceptions.end(), [&](const Reach& exception) {
                return std::any_of(filling.ownReach.begin(), filling.ownReach.end(),
                                   [&](const Reach& reach) { return meet(exception, reach); });
            });
            if (clash) continue;
            // The check works on a copy, so a list that turns out too full stays unchanged.
            auto merged = filling.sites;
            for (const auto& [site, position] : sites) merged.emplace(site, position);
            if (unitSizes[f] + unit.entries.size() + setAsides.needed(merged, std::min(filling.first, unit.position)) >
                filterSize)
                continue;
            joined = &filling;
            unitSizes[f] += unit.entries.size();
        }
        if (!joined) {
            // Opening a list is the last resort, and their number is limited. Past the limit the
            // unit is refused, but later units may still join a list that exists.
            if (unitFillings.size() >= maxUnitParts) {
                result.refused[unit.entries[0].rule] = "more rules with exceptions than the engine takes filters for";
                continue;
            }
            unitFillings.emplace_back();
            unitSizes.push_back(unit.entries.size());
            // Taken after the list was added, since growing the vector may move its elements.
            joined = &unitFillings.back();
        }
        joined->units.push_back(&unit);
        joined->ownCount += unit.entries.size();
        joined->ownReach.insert(own.begin(), own.end());
        for (const auto& [site, position] : sites) joined->addSite(site, position);
        // Needed for a unit without own entries: it adds no site, so `addSite` never sets the
        // position.
        joined->first = std::min(joined->first, unit.position);
    }
    for (auto& filling : unitFillings) fillings.push_back(std::move(filling));
    // The writing comes last because it empties the text of own entries as it goes. Lists of
    // ordered entries come first in the result, those of units after them.
    for (const auto& filling : fillings) result.parts.push_back(materialize(filling, ordered, setAsides));
    return result;
}

}  // namespace korvalin

/*
 * Keeps each extension's menu items as one flat list per unique ID, where a child names its
 * parent, and turns them into entries of a web view's context menu or rows for the extension's
 * action. Items enter through create, update and restore, which check them; changes and clicks
 * then settle the radio groups. When a watched view opens its menu, append works out what was
 * clicked and appendItems adds the items that fit. A click first stores the new checked state,
 * then calls clicked_ with the details and the tab. List order matters: it is the display order,
 * it bounds radio groups, and parents stand ahead of their children.
 */
#include "extensions/engine/ContextMenus.h"

#include <algorithm>

#include "extensions/MatchPattern.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;

// Entries that are not strings are dropped, and a value that is no array gives an empty list
// rather than an error.
std::vector<std::string> strings(const Json& value) {
    std::vector<std::string> result;
    if (value.is_array())
        for (const auto& item : value)
            if (item.is_string()) result.push_back(item.get<std::string>());
    return result;
}

// Integer ids become decimal text, so 7 and "7" name the same item. Null, a fraction or another
// kind gives the empty string, which create refuses as an id and which stands for the top level as
// a parent.
std::string idText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    return "";
}

// An empty list is no restriction and matches every address, while a pattern that does not parse
// matches nothing.
bool matchesAny(const std::vector<std::string>& patterns, const std::string& url) {
    if (patterns.empty()) return true;
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& text) {
        auto pattern = MatchPattern::parse(text);
        return pattern && pattern->matches(url);
    });
}

// Names that apply accepts in "contexts"; one name outside this list makes it refuse the whole
// item.
const std::vector<std::string> knownContexts = {"all",   "page",     "frame", "selection", "link",   "editable",
                                                "image", "video",    "audio", "action",    "browser_action", "page_action"};

}  // namespace

// What a menu entry carries until it is activated. These are copies, since the item may be changed
// or removed while the menu is open. The view serves only as a key into tabs_ and is not
// dereferenced, as it may be gone by then.
struct ContextMenus::Click {
    std::string uniqueID;
    std::string itemID;
    Json info;
    WebKitWebView* view;
};

ContextMenus::~ContextMenus() {
    // Without this, a view that outlives this object would call viewGone with a dangling pointer.
    // Views that went earlier are no longer in views_, so each one left still has its weak
    // reference.
    for (auto& [view, handler] : views_) g_object_weak_unref(G_OBJECT(view), &ContextMenus::viewGone, this);
}

void ContextMenus::watch(WebKitWebView* view, const std::shared_ptr<engine::Tab>& tab) {
    if (!view) return;
    // Set on each call, so a view already watched can be given another tab; the weak reference and
    // the signal below are made once per view, or its menu would get the items twice.
    tabs_[view] = tab;
    if (views_.contains(view)) return;
    g_object_weak_ref(G_OBJECT(view), &ContextMenus::viewGone, this);
    // After the browser's own handler, which rewrites the engine's entries.
    views_[view] =
        SignalConnection(view, g_signal_connect(view, "context-menu", G_CALLBACK(&ContextMenus::onContextMenu), this));
}

void ContextMenus::viewGone(gpointer self, GObject* gone) {
    auto* menus = static_cast<ContextMenus*>(self);
    // The object is already being disposed of, so its address is used only to find the entries to
    // drop.
    auto* view = reinterpret_cast<WebKitWebView*>(gone);
    menus->views_.erase(view);
    menus->tabs_.erase(view);
}

gboolean ContextMenus::onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                                     gpointer self) {
    // The address is null while the view has loaded nothing; items with document patterns are then
    // tested against an empty string.
    const char* uri = webkit_web_view_get_uri(view);
    static_cast<ContextMenus*>(self)->append(menu, hit, uri ? uri : "", view);
    // FALSE lets the menu be shown with the added entries; TRUE would suppress it.
    return FALSE;
}

// Writes the given properties into the item and leaves absent ones as they were. It can fail after
// some fields are already written, so callers pass a new item or a copy and store it only on
// success.
std::optional<std::string> ContextMenus::apply(Item& item, const Json& properties) {
    if (auto title = properties.find("title"); title != properties.end() && title->is_string())
        item.title = title->get<std::string>();
    if (auto type = properties.find("type"); type != properties.end() && type->is_string()) {
        item.type = type->get<std::string>();
        if (item.type != "normal" && item.type != "checkbox" && item.type != "radio" && item.type != "separator")
            return "Invalid type: " + item.type + ".";
    }
    for (auto [key, field] : {std::pair{"checked", &item.checked}, {"enabled", &item.enabled}, {"visible", &item.visible}})
        if (auto value = properties.find(key); value != properties.end() && value->is_boolean()) *field = value->get<bool>();
    if (auto contexts = properties.find("contexts"); contexts != properties.end()) {
        // A single string counts as a list of one. An empty list passes the check below, but such
        // an item fits no click.
        item.contexts = contexts->is_string() ? std::vector<std::string>{contexts->get<std::string>()} : strings(*contexts);
        for (const auto& context : item.contexts)
            if (std::find(knownContexts.begin(), knownContexts.end(), context) == knownContexts.end())
                return "Invalid context: " + context + ".";
    }
    if (auto patterns = properties.find("documentUrlPatterns"); patterns != properties.end())
        item.documentPatterns = strings(*patterns);
    if (auto patterns = properties.find("targetUrlPatterns"); patterns != properties.end())
        item.targetPatterns = strings(*patterns);
    for (const auto& list : {item.documentPatterns, item.targetPatterns})
        for (const auto& text : list)
            if (!MatchPattern::parse(text)) return "Invalid url pattern '" + text + "'";
    // Checked last, on the merged result: an update that turns a separator into a normal item
    // fails unless the item has a title from before or in the same change.
    if (item.type != "separator" && item.title.empty()) return "Menu items need a title.";
    return std::nullopt;
}

// Takes a JSON object, since value() throws on any other kind. Returns an error text, or nothing
// on success; on an error no item is added.
std::optional<std::string> ContextMenus::create(const std::string& uniqueID, const Json& properties) {
    auto& items = items_[uniqueID];
    Item item;
    item.id = idText(properties.value("id", Json()));
    if (item.id.empty()) return "Menu items need an id.";
    if (std::any_of(items.begin(), items.end(), [&](const Item& other) { return other.id == item.id; }))
        return "Cannot create item with duplicate id " + item.id;
    // The parent must already be in the list, which keeps parents ahead of children and rules out
    // loops here.
    item.parentId = idText(properties.value("parentId", Json()));
    if (!item.parentId.empty() &&
        std::none_of(items.begin(), items.end(), [&](const Item& other) { return other.id == item.parentId; }))
        return "Cannot find menu item with id " + item.parentId;
    if (auto error = apply(item, properties)) return error;
    // Kept as given so that itemsJSON can return it and restore can pass it through create again.
    item.properties = properties;
    // Read before the item is moved into the list, which leaves it unusable.
    bool chosen = item.type == "radio" && item.checked;
    items.push_back(std::move(item));
    settleRadios(items, chosen ? items.back().id : std::string());
    return std::nullopt;
}

// Leaves exactly one item checked in each run of radio items that are neighbours under one parent.
// The chosen item wins if it is checked, then the first checked one, then the first of the run.
// With A checked and C just created as checked, choosing C unchecks A; with nothing chosen, A
// would stay. The runs point into the list, so it must not grow or shrink meanwhile.
void ContextMenus::settleRadios(std::vector<Item>& items, const std::string& chosen) {
    std::map<std::string, std::vector<Item*>> runs;  // parent → its radio items since its last other item
    auto settle = [&](std::vector<Item*>& run) {
        auto checked =
            std::find_if(run.begin(), run.end(), [&](const Item* item) { return item->id == chosen && item->checked; });
        if (checked == run.end())
            checked = std::find_if(run.begin(), run.end(), [](const Item* item) { return item->checked; });
        if (checked == run.end()) checked = run.begin();
        for (auto it = run.begin(); it != run.end(); ++it) (*it)->checked = it == checked;
        run.clear();
    };
    // Only a sibling of another type ends a run; items of other parents in between do not.
    // Siblings A, B, separator, C give the runs A, B and C, so C alone is always checked.
    for (auto& item : items) {
        auto& run = runs[item.parentId];
        if (item.type == "radio") {
            run.push_back(&item);
        } else if (!run.empty()) {
            settle(run);
        }
    }
    // Runs that reach the end of the list have no later sibling to close them.
    for (auto& [parent, run] : runs)
        if (!run.empty()) settle(run);
}

Json ContextMenus::itemsJSON(const std::string& uniqueID) const {
    Json result = Json::array();
    if (auto found = items_.find(uniqueID); found != items_.end())
        for (const auto& item : found->second) result.push_back(item.properties);
    return result;
}

// Replaces whatever the extension had, also when the given value is no array and nothing is added.
void ContextMenus::restore(const std::string& uniqueID, const Json& items) {
    items_.erase(uniqueID);
    if (!items.is_array()) return;
    // Parents come first, but lists kept before moved items were re-ordered
    // may hold a child ahead of its parent: take what fits until nothing does.
    std::vector<const Json*> waiting;
    for (const auto& properties : items)
        if (properties.is_object()) waiting.push_back(&properties);
    for (bool progress = true; progress && !waiting.empty();) {
        auto before = waiting.size();
        // create returns nothing on success, so the items made leave the waiting list. Given a
        // child C ahead of its parent P, the first pass refuses C and makes P, and the second
        // makes C. Items that can never fit, such as one with a missing parent, end the loop
        // through a pass without progress.
        std::erase_if(waiting, [&](const Json* properties) { return !create(uniqueID, *properties); });
        progress = waiting.size() < before;
    }
}

std::optional<std::string> ContextMenus::update(const std::string& uniqueID, const std::string& id, const Json& changes) {
    auto& items = items_[uniqueID];
    auto found = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == id; });
    if (found == items.end()) return "Cannot find menu item with id " + id;
    // All checks run on a copy, so a refused update leaves the stored item untouched.
    Item changed = *found;
    if (auto error = apply(changed, changes)) return error;
    // The id is skipped because children and later calls find the item by it.
    for (auto& [key, value] : changes.items())
        if (key != "id") changed.properties[key] = value;
    // An absent, null or empty parentId leaves the item where it is.
    std::string parent = idText(changes.value("parentId", Json()));
    bool moves = !parent.empty() && parent != found->parentId;
    if (moves) {
        if (std::none_of(items.begin(), items.end(), [&](const Item& item) { return item.id == parent; }))
            return "Cannot find menu item with id " + parent;
        // Below itself the item would hang from nothing the menu reaches.
        for (std::string above = parent; !above.empty();) {
            // With A above B above C, moving A under C walks C, B, A and stops here; moving an
            // item under itself stops at the first step. As no loop is ever stored, the walk ends
            // at the top level.
            if (above == id) return "Cannot move menu item " + id + " below itself.";
            auto next = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == above; });
            above = next == items.end() ? std::string() : next->parentId;
        }
        changed.parentId = parent;
    }
    // The merge above may have copied a parentId that caused no move, such as null, so the kept
    // properties are set to the parent the item really has.
    if (changed.parentId.empty()) changed.properties.erase("parentId");
    else changed.properties["parentId"] = changed.parentId;
    *found = std::move(changed);
    // Only a change that itself sets checked to true makes the item win its radio group; a new
    // title for a checked item does not. This must be read before the reordering below, after
    // which found points at some other item.
    bool chosen = found->type == "radio" && changes.value("checked", Json()) == Json(true);
    if (moves) {
        // Last among its new siblings, and after its new parent in the list, so
        // that the kept list makes each parent before its children again.
        std::vector<std::string> subtree{id};
        // Collects all descendants, level by level. The index is needed because the list grows
        // while it is walked, which would invalidate iterators.
        for (std::size_t i = 0; i < subtree.size(); ++i)
            for (const auto& item : items)
                if (item.parentId == subtree[i]) subtree.push_back(item.id);
        auto inSubtree = [&](const Item& item) {
            return std::find(subtree.begin(), subtree.end(), item.id) != subtree.end();
        };
        // Moves the whole subtree to the end and keeps the order within both parts. With A, its
        // child B, and C, moving A under C gives C, A, B.
        std::stable_partition(items.begin(), items.end(), [&](const Item& item) { return !inSubtree(item); });
    }
    settleRadios(items, chosen ? id : std::string());
    return std::nullopt;
}

std::optional<std::string> ContextMenus::remove(const std::string& uniqueID, const std::string& id) {
    auto& items = items_[uniqueID];
    if (std::none_of(items.begin(), items.end(), [&](const Item& item) { return item.id == id; }))
        return "Cannot find menu item with id " + id;
    // The item goes with everything below it.
    std::vector<std::string> gone{id};
    for (std::size_t i = 0; i < gone.size(); ++i)
        for (const auto& item : items)
            if (item.parentId == gone[i]) gone.push_back(item.id);
    std::erase_if(items, [&](const Item& item) { return std::find(gone.begin(), gone.end(), item.id) != gone.end(); });
    // Removing an item can join two runs or take away the checked radio. If A and B are both
    // checked with a separator between them, removing the separator leaves only A checked.
    settleRadios(items, {});
    return std::nullopt;
}

void ContextMenus::removeAll(const std::string& uniqueID) { items_.erase(uniqueID); }

// Adds the item's part to the details of the click. For checkbox and radio items, wasChecked is
// the state now and checked the state after the click: an unchecked checkbox gives false and true,
// while a radio always ends checked.
Json ContextMenus::clickInfo(const Item& item, const Json& base) const {
    Json info = base;
    info["menuItemId"] = item.id;
    if (!item.parentId.empty()) info["parentMenuItemId"] = item.parentId;
    if (item.type == "checkbox" || item.type == "radio") {
        info["wasChecked"] = item.checked;
        info["checked"] = item.type == "checkbox" ? !item.checked : true;
    }
    return info;
}

// Stores the state that clickInfo announced instead of flipping the current one, so the item
// agrees with what the extension is told. Items without a checked state are left alone, and an
// item removed in the meantime is simply not found.
void ContextMenus::toggle(const std::string& uniqueID, const std::string& id, const Json& info) {
    if (!info.contains("checked")) return;
    auto& items = items_[uniqueID];
    for (auto& item : items)
        if (item.id == id) item.checked = info["checked"].get<bool>();
    settleRadios(items, id);
}

// Flattens the tree into rows for the extension's action: an item with children gives no row of
// its own, but its title leads theirs, as in "Parent › Child". A child is listed only if it and
// all items above it are visible and meant for the action.
std::vector<engine::ActionMenuItem> ContextMenus::actionItems(const std::string& uniqueID) const {
    std::vector<engine::ActionMenuItem> result;
    auto found = items_.find(uniqueID);
    if (found == items_.end()) return result;
    const auto& items = found->second;
    auto forAction = [](const Item& item) {
        return item.visible && item.type != "separator" &&
               std::any_of(item.contexts.begin(), item.contexts.end(), [](const std::string& context) {
                   return context == "action" || context == "browser_action" || context == "page_action" ||
                          context == "all";
               });
    };
    auto label = [](const Item& item) {
        if (item.type != "checkbox" && item.type != "radio") return item.title;
        // The spaces stand in for the tick, so checked and unchecked titles start at about the
        // same place.
        return (item.checked ? "✓ " : "   ") + item.title;
    };
    constexpr std::size_t topLevelLimit = 6;
    std::size_t topLevel = 0;
    // Depth first, so each child follows its parent.
    std::function<void(const std::string&, const std::string&)> add = [&](const std::string& parent,
                                                                           const std::string& prefix) {
        for (const auto& item : items) {
            if (item.parentId != parent || !forAction(item)) continue;
            // Only top-level items that pass the filter count, and the seventh ends the listing.
            // Children are not counted, so the result can hold more than six rows.
            if (parent.empty() && ++topLevel > topLevelLimit) return;
            bool hasChildren = std::any_of(items.begin(), items.end(),
                                           [&](const Item& other) { return other.parentId == item.id; });
            if (hasChildren) {
                add(item.id, prefix + item.title + " › ");
            } else {
                result.push_back({item.id, prefix + label(item), item.enabled});
            }
        }
    };
    add("", "");
    return result;
}

void ContextMenus::clickActionItem(const std::string& uniqueID, const std::string& id,
                                   const std::shared_ptr<engine::Tab>& tab) {
    auto found = items_.find(uniqueID);
    if (found == items_.end()) return;
    // The item is looked up afresh, since it may have been removed or disabled after the rows were
    // handed out; the click is then dropped.
    auto item = std::find_if(found->second.begin(), found->second.end(), [&](const Item& each) { return each.id == id; });
    if (item == found->second.end() || !item->enabled) return;
    // Must come before toggle, which changes the state that wasChecked reports.
    auto info = clickInfo(*item, Json{{"editable", false}});
    toggle(uniqueID, id, info);
    clicked_(uniqueID, info, tab);
}

void ContextMenus::append(WebKitContextMenu* menu, WebKitHitTestResult* hit, const std::string& pageURL,
                          WebKitWebView* view) {
    // Lets go of the actions of the previous menu and starts the numbering of entry names again
    // from 0.
    actions_.clear();
    // What was clicked, in the extension interface's terms.
    std::vector<std::string> contexts{"all"};
    Json info = {{"pageUrl", pageURL}, {"editable", static_cast<bool>(webkit_hit_test_result_context_is_editable(hit))},
                 {"frameId", 0}};
    std::string target;
    if (webkit_hit_test_result_context_is_link(hit)) {
        contexts.push_back("link");
        if (auto uri = webkit_hit_test_result_get_link_uri(hit)) info["linkUrl"] = target = uri;
    }
    if (webkit_hit_test_result_context_is_image(hit)) {
        contexts.push_back("image");
        info["mediaType"] = "image";
        if (auto uri = webkit_hit_test_result_get_image_uri(hit)) info["srcUrl"] = target = uri;
    } else if (webkit_hit_test_result_context_is_media(hit)) {
        // The hit test does not tell video from audio, so items for either kind fit.
        contexts.push_back("video");
        contexts.push_back("audio");
        if (auto uri = webkit_hit_test_result_get_media_uri(hit)) info["srcUrl"] = target = uri;
    }
    if (webkit_hit_test_result_context_is_selection(hit)) contexts.push_back("selection");
    if (webkit_hit_test_result_context_is_editable(hit)) contexts.push_back("editable");
    // Only "all" is in the list so far, so nothing more specific was hit. An item meant just for
    // "page" therefore does not show on a link, an image or a selection.
    if (contexts.size() == 1) contexts.push_back("page");

    bool separated = false;
    for (const auto& extension : permitted_()) {
        auto found = items_.find(extension.uniqueID);
        if (found == items_.end()) continue;
        WebKitContextMenu* own = webkit_context_menu_new();
        bool any = false;
        appendItems(own, extension.uniqueID, "", contexts, info, pageURL, target, view, any);
        if (!any) {
            GObjectRef<WebKitContextMenu>::adopt(WEBKIT_CONTEXT_MENU(g_object_ref_sink(own)));  // unused: it goes now
            continue;
        }
        // Added once, ahead of the first extension that really has entries, so the menu never ends
        // in a bare separator when none has.
        if (!separated) {
            webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
            separated = true;
        }
        // One item stands alone; more go under the extension's name.
        if (webkit_context_menu_get_n_items(own) == 1) {
            // The reference held here keeps the entry alive between leaving one menu and joining
            // the other.
            auto item = GObjectRef<WebKitContextMenuItem>::retain(webkit_context_menu_first(own));
            webkit_context_menu_remove(own, item.get());
            webkit_context_menu_append(menu, item.get());
            GObjectRef<WebKitContextMenu>::adopt(WEBKIT_CONTEXT_MENU(g_object_ref_sink(own)));
        } else {
            webkit_context_menu_append(menu, webkit_context_menu_item_new_with_submenu(extension.name.c_str(), own));
        }
    }
}

// Adds the fitting items under one parent and calls itself for each deeper level. It sets any only
// when a clickable entry was added, so the caller can discard a menu that is empty or holds only
// separators.
void ContextMenus::appendItems(WebKitContextMenu* menu, const std::string& uniqueID, const std::string& parent,
                               const std::vector<std::string>& contexts, const Json& info, const std::string& pageURL,
                               const std::string& targetURL, WebKitWebView* view, bool& any) {
    for (const auto& item : items_[uniqueID]) {
        if (item.parentId != parent || !item.visible) continue;
        // One shared context is enough. Every click carries "all", so items with that context fit
        // everywhere.
        bool fits = std::any_of(item.contexts.begin(), item.contexts.end(), [&](const std::string& context) {
            return std::find(contexts.begin(), contexts.end(), context) != contexts.end();
        });
        if (!fits || !matchesAny(item.documentPatterns, pageURL)) continue;
        // An item with target patterns needs a target: it stays hidden where the click hit no
        // link, image or media address.
        if (!item.targetPatterns.empty() && (targetURL.empty() || !matchesAny(item.targetPatterns, targetURL))) continue;
        if (item.type == "separator") {
            webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
            continue;
        }
        // Counts children that are hidden or do not fit too. A parent whose children all drop out
        // is left out, rather than turning into a clickable entry.
        bool hasChildren = std::any_of(items_[uniqueID].begin(), items_[uniqueID].end(),
                                       [&](const Item& other) { return other.parentId == item.id; });
        if (hasChildren) {
            WebKitContextMenu* submenu = webkit_context_menu_new();
            bool childAny = false;
            appendItems(submenu, uniqueID, item.id, contexts, info, pageURL, targetURL, view, childAny);
            if (childAny) {
                webkit_context_menu_append(menu, webkit_context_menu_item_new_with_submenu(item.title.c_str(), submenu));
                any = true;
            } else {
                GObjectRef<WebKitContextMenu>::adopt(WEBKIT_CONTEXT_MENU(g_object_ref_sink(submenu)));
            }
            continue;
        }
        // The engine's menu finds an entry's action by its name: each entry needs its own.
        auto name = "extension-menu-item-" + std::to_string(actions_.size());
        auto action = GObjectRef<GSimpleAction>::adopt(g_simple_action_new(name.c_str(), nullptr));
        g_simple_action_set_enabled(action.get(), item.enabled);
        using Guarded = Lifetime::Guarded<ContextMenus, Click>;
        // The menu may be activated after this object is gone; the guard then gives null and the
        // click is ignored. The closure owns the guarded data and deletes it when it goes itself.
        g_signal_connect_data(
            action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                auto* guarded = static_cast<Guarded*>(data);
                ContextMenus* owner = guarded->get();
                if (!owner) return;
                const Click& click = guarded->data;
                owner->toggle(click.uniqueID, click.itemID, click.info);
                // A view that has gone is no longer in tabs_, and its tab may have ended as well;
                // the click is still reported, with a null tab.
                auto tab = owner->tabs_.find(click.view);
                owner->clicked_(click.uniqueID, click.info, tab == owner->tabs_.end() ? nullptr : tab->second.lock());
            }),
            new Guarded(lifetime_.guard(this, Click{uniqueID, item.id, clickInfo(item, info), view})),
            [](gpointer data, GClosure*) { delete static_cast<Guarded*>(data); }, GConnectFlags(0));
        auto label = item.title;
        if (item.type == "checkbox" || item.type == "radio") label = (item.checked ? "✓ " : "   ") + label;
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), label.c_str(), nullptr));
        // Keeps the action and moves the count on, so the next entry, also one in a submenu, gets
        // a name of its own: extension-menu-item-0, then extension-menu-item-1.
        actions_.push_back(std::move(action));
        any = true;
    }
}

}  // namespace korvalin

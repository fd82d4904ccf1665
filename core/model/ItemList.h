#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include "model/SidebarItem.h"

namespace korvalin {

// The items of one sidebar section. Copies share the items until one of them
// is changed, so copying a whole browsing state costs little and comparing two
// copies skips the sections neither has touched. Reads go through the const
// members; every non-const member first makes the items this copy's own.
class ItemList {
public:
    using value_type = SidebarItem;
    using size_type = std::size_t;
    using iterator = std::vector<SidebarItem>::iterator;
    using const_iterator = std::vector<SidebarItem>::const_iterator;
    using reference = SidebarItem&;
    using const_reference = const SidebarItem&;

    ItemList() = default;
    ItemList(std::initializer_list<SidebarItem> items) : ItemList(std::vector<SidebarItem>(items)) {}
    ItemList(std::vector<SidebarItem> items)
        : items_(items.empty() ? nullptr : std::make_shared<std::vector<SidebarItem>>(std::move(items))) {}

    const std::vector<SidebarItem>& vector() const { return items_ ? *items_ : noItems(); }
    operator const std::vector<SidebarItem>&() const { return vector(); }

    size_type size() const { return vector().size(); }
    bool empty() const { return vector().empty(); }
    const_iterator begin() const { return vector().begin(); }
    const_iterator end() const { return vector().end(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const SidebarItem& operator[](size_type index) const { return vector()[index]; }
    const SidebarItem& front() const { return vector().front(); }
    const SidebarItem& back() const { return vector().back(); }

    iterator begin() { return own().begin(); }
    iterator end() { return own().end(); }
    SidebarItem& operator[](size_type index) { return own()[index]; }
    SidebarItem& front() { return own().front(); }
    SidebarItem& back() { return own().back(); }

    void push_back(SidebarItem item) { own().push_back(std::move(item)); }
    template <class... Arguments>
    SidebarItem& emplace_back(Arguments&&... arguments) {
        return own().emplace_back(std::forward<Arguments>(arguments)...);
    }
    iterator insert(const_iterator position, SidebarItem item) {
        auto offset = position - vector().begin();
        auto& items = own();
        return items.insert(items.begin() + offset, std::move(item));
    }
    template <class Input>
    iterator insert(const_iterator position, Input first, Input last) {
        auto offset = position - vector().begin();
        auto& items = own();
        return items.insert(items.begin() + offset, first, last);
    }
    iterator erase(const_iterator position) {
        auto offset = position - vector().begin();
        auto& items = own();
        return items.erase(items.begin() + offset);
    }
    iterator erase(const_iterator first, const_iterator last) {
        auto from = first - vector().begin(), to = last - vector().begin();
        auto& items = own();
        return items.erase(items.begin() + from, items.begin() + to);
    }
    void clear() { items_.reset(); }
    void reserve(size_type count) { own().reserve(count); }

    // Whether both are copies of one list that neither has changed since.
    bool sharesItemsWith(const ItemList& other) const { return items_ == other.items_; }

    friend bool operator==(const ItemList& a, const ItemList& b) {
        return a.items_ == b.items_ || a.vector() == b.vector();
    }

private:
    static const std::vector<SidebarItem>& noItems() {
        static const std::vector<SidebarItem> none;
        return none;
    }
    std::vector<SidebarItem>& own() {
        if (!items_) {
            items_ = std::make_shared<std::vector<SidebarItem>>();
        } else if (items_.use_count() > 1) {
            items_ = std::make_shared<std::vector<SidebarItem>>(*items_);
        }
        return *items_;
    }

    std::shared_ptr<std::vector<SidebarItem>> items_;
};

template <class Predicate>
ItemList::size_type erase_if(ItemList& list, Predicate predicate) {
    const ItemList& view = list;  // counting must not make the items this copy's own
    auto count = std::count_if(view.begin(), view.end(), predicate);
    if (count == 0) return 0;
    auto removed = std::remove_if(list.begin(), list.end(), predicate);
    list.erase(removed, list.end());
    return static_cast<ItemList::size_type>(count);
}

}  // namespace korvalin

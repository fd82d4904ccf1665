#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "model/SidebarItem.h"

namespace korvalin {

// The items of one sidebar section. Copies share the list, and each item,
// until one of them changes: copying a whole browsing state costs little, an
// edit to one item of a long section copies that item and the list of
// pointers but not the other items, and comparing two copies skips what
// neither has touched. Reads go through the const members; every non-const
// member makes the list this copy's own, and reaching an item through a
// non-const iterator or index makes that item its own.
class ItemList {
    using Slot = std::shared_ptr<SidebarItem>;
    using Slots = std::vector<Slot>;

    template <class SlotIterator, bool owning>
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = SidebarItem;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<owning, SidebarItem&, const SidebarItem&>;
        using pointer = std::conditional_t<owning, SidebarItem*, const SidebarItem*>;

        Iterator() = default;
        explicit Iterator(SlotIterator at) : at_(at) {}
        // A position for changes is also one for reading.
        template <class Other, bool otherOwning>
        requires(!owning && otherOwning) Iterator(const Iterator<Other, otherOwning>& other) : at_(other.at_) {}

        reference operator*() const {
            if constexpr (owning) ownItem(*at_);
            return **at_;
        }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }

        Iterator& operator++() { return ++at_, *this; }
        Iterator operator++(int) { return Iterator(at_++); }
        Iterator& operator--() { return --at_, *this; }
        Iterator operator--(int) { return Iterator(at_--); }
        Iterator& operator+=(difference_type n) { return at_ += n, *this; }
        Iterator& operator-=(difference_type n) { return at_ -= n, *this; }
        friend Iterator operator+(Iterator i, difference_type n) { return i += n; }
        friend Iterator operator+(difference_type n, Iterator i) { return i += n; }
        friend Iterator operator-(Iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.at_ <=> b.at_; }

    private:
        template <class, bool>
        friend class Iterator;
        friend class ItemList;
        SlotIterator at_{};
    };

public:
    using value_type = SidebarItem;
    using size_type = std::size_t;
    using iterator = Iterator<Slots::iterator, true>;
    using const_iterator = Iterator<Slots::const_iterator, false>;
    using reference = SidebarItem&;
    using const_reference = const SidebarItem&;

    ItemList() = default;
    ItemList(std::initializer_list<SidebarItem> items) : ItemList(std::vector<SidebarItem>(items)) {}
    ItemList(std::vector<SidebarItem> items) {
        if (items.empty()) return;
        auto& slots = own();
        slots.reserve(items.size());
        for (SidebarItem& item : items) slots.push_back(std::make_shared<SidebarItem>(std::move(item)));
    }

    size_type size() const { return slots_ ? slots_->size() : 0; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return const_iterator(slots().begin()); }
    const_iterator end() const { return const_iterator(slots().end()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const SidebarItem& operator[](size_type index) const { return *slots()[index]; }
    const SidebarItem& front() const { return *slots().front(); }
    const SidebarItem& back() const { return *slots().back(); }

    iterator begin() { return iterator(own().begin()); }
    iterator end() { return iterator(own().end()); }
    SidebarItem& operator[](size_type index) { return ownItem(own()[index]); }
    SidebarItem& front() { return ownItem(own().front()); }
    SidebarItem& back() { return ownItem(own().back()); }

    void push_back(SidebarItem item) { own().push_back(std::make_shared<SidebarItem>(std::move(item))); }
    template <class... Arguments>
    SidebarItem& emplace_back(Arguments&&... arguments) {
        return *own().emplace_back(std::make_shared<SidebarItem>(std::forward<Arguments>(arguments)...));
    }
    iterator insert(const_iterator position, SidebarItem item) {
        auto offset = position.at_ - slots().begin();
        auto& slots = own();
        return iterator(slots.insert(slots.begin() + offset, std::make_shared<SidebarItem>(std::move(item))));
    }
    template <class Input>
    iterator insert(const_iterator position, Input first, Input last) {
        auto offset = position.at_ - slots().begin();
        Slots added;
        for (; first != last; ++first) added.push_back(std::make_shared<SidebarItem>(*first));
        auto& slots = own();
        return iterator(slots.insert(slots.begin() + offset, std::make_move_iterator(added.begin()),
                                     std::make_move_iterator(added.end())));
    }
    iterator erase(const_iterator position) {
        auto offset = position.at_ - slots().begin();
        auto& slots = own();
        return iterator(slots.erase(slots.begin() + offset));
    }
    iterator erase(const_iterator first, const_iterator last) {
        auto from = first.at_ - slots().begin(), to = last.at_ - slots().begin();
        auto& slots = own();
        return iterator(slots.erase(slots.begin() + from, slots.begin() + to));
    }
    void clear() { slots_.reset(); }
    void reserve(size_type count) { own().reserve(count); }

    // Whether both are copies of one list that neither has changed since.
    bool sharesItemsWith(const ItemList& other) const { return slots_ == other.slots_; }
    // Whether the item at `index` is the very item at `otherIndex` of `other`,
    // shared since one was copied from the other and changed by neither.
    bool sharesItemWith(size_type index, const ItemList& other, size_type otherIndex) const {
        return slots()[index] == other.slots()[otherIndex];
    }

    friend bool operator==(const ItemList& a, const ItemList& b) {
        if (a.slots_ == b.slots_) return true;
        return std::equal(a.slots().begin(), a.slots().end(), b.slots().begin(), b.slots().end(),
                          [](const Slot& x, const Slot& y) { return x == y || *x == *y; });
    }

    template <class Predicate>
    friend size_type erase_if(ItemList& list, Predicate predicate) {
        // Counting first, so that a list with nothing to remove stays shared.
        auto count = std::count_if(std::as_const(list).begin(), std::as_const(list).end(), predicate);
        if (count == 0) return 0;
        std::erase_if(list.own(), [&](const Slot& slot) { return predicate(std::as_const(*slot)); });
        return static_cast<size_type>(count);
    }

private:
    static SidebarItem& ownItem(Slot& slot) {
        if (slot.use_count() > 1) slot = std::make_shared<SidebarItem>(std::as_const(*slot));
        return *slot;
    }
    const Slots& slots() const {
        static const Slots none;
        return slots_ ? *slots_ : none;
    }
    Slots& own() {
        if (!slots_) {
            slots_ = std::make_shared<Slots>();
        } else if (slots_.use_count() > 1) {
            slots_ = std::make_shared<Slots>(*slots_);
        }
        return *slots_;
    }

    std::shared_ptr<Slots> slots_;
};

}  // namespace korvalin

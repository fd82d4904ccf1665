#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <utility>

namespace korvalin {

// A map that holds at most `capacity` values: adding one more drops the value
// used longest ago. Finding a value counts as using it.
template <class Key, class Value>
class LeastRecentlyUsed {
public:
    explicit LeastRecentlyUsed(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}

    // The value, now the most recently used; null when absent.
    const Value* find(const Key& key) {
        auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, found->second);
        return &found->second->second;
    }

    void insert(const Key& key, Value value) {
        if (auto found = index_.find(key); found != index_.end()) {
            found->second->second = std::move(value);
            order_.splice(order_.begin(), order_, found->second);
            return;
        }
        order_.emplace_front(key, std::move(value));
        index_.emplace(key, order_.begin());
        if (order_.size() > capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

    std::size_t size() const { return order_.size(); }

private:
    using Entry = std::pair<Key, Value>;
    std::size_t capacity_;
    std::list<Entry> order_;
    std::map<Key, typename std::list<Entry>::iterator> index_;
};

}  // namespace korvalin

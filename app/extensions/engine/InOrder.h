#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "base/Lifetime.h"
#include "extensions/engine/OffMainThread.h"

namespace korvalin {

// Results made at once or on a worker thread, handed on in the order their
// work came in: a result waits for every one before it. Main thread only.
template <class Result>
class InOrder {
public:
    using Deliver = std::function<void(Result)>;

    InOrder() = default;
    InOrder(const InOrder&) = delete;
    InOrder& operator=(const InOrder&) = delete;

    // Makes a result with `make`, on a worker thread when `offMain` (where `make` must let go of
    // what it holds that is large), and hands it to `deliver` in its turn.
    void add(bool offMain, std::function<Result()> make, Deliver deliver) {
        auto item = std::make_shared<Item>();
        item->deliver = std::move(deliver);
        items_.push_back(item);
        if (!offMain) {
            item->result = make();
            deliverReady();
            return;
        }
        auto made = std::make_shared<std::optional<Result>>();
        offMainThread([made, make = std::move(make)] { made->emplace(make()); },
                      [alive = lifetime_.observer(), this, item, made] {
                          if (!alive.isAlive()) return;
                          item->result = std::move(*made);
                          deliverReady();
                      });
    }
    // Results still waiting for their turn.
    std::size_t waiting() const { return items_.size(); }

private:
    struct Item {
        std::optional<Result> result;
        Deliver deliver;
    };
    void deliverReady() {
        // A delivery may add work itself: it queues behind, and this loop takes it.
        if (delivering_) return;
        delivering_ = true;
        while (!items_.empty() && items_.front()->result) {
            auto item = std::move(items_.front());
            items_.pop_front();
            auto alive = lifetime_.observer();
            item->deliver(std::move(*item->result));
            if (!alive.isAlive()) return;
        }
        delivering_ = false;
    }

    std::deque<std::shared_ptr<Item>> items_;
    bool delivering_ = false;
    Lifetime lifetime_;
};

}  // namespace korvalin

#include "extensions/engine/ParsedInOrder.h"

#include "extensions/engine/OffMainThread.h"

namespace korvalin {

void ParsedInOrder::add(std::string text, Deliver deliver) {
    auto item = std::make_shared<Item>();
    item->deliver = std::move(deliver);
    if (text.size() <= parsedAtOnce) {
        *item->value = nlohmann::json::parse(text, nullptr, false);
        item->parsed = true;
        items_.push_back(std::move(item));
        deliverReady();
        return;
    }
    items_.push_back(item);
    auto value = item->value;
    auto held = std::make_shared<std::string>(std::move(text));
    offMainThread([value, held] { *value = nlohmann::json::parse(*held, nullptr, false); },
                  [alive = lifetime_.observer(), this, item] {
                      if (!alive.isAlive()) return;
                      item->parsed = true;
                      deliverReady();
                  });
}

void ParsedInOrder::deliverReady() {
    // A delivery may add texts itself: they queue behind, and this loop takes them.
    if (delivering_) return;
    delivering_ = true;
    while (!items_.empty() && items_.front()->parsed) {
        auto item = std::move(items_.front());
        items_.pop_front();
        auto alive = lifetime_.observer();
        item->deliver(std::move(*item->value));
        if (!alive.isAlive()) return;
    }
    delivering_ = false;
}

}  // namespace korvalin

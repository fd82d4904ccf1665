/*
 * Tracks when each key was last written and which keys still wait. admit either counts a key as
 * written or leaves it pending; takeDue and takeAll hand pending keys over and count them as
 * written at that moment, so the caller must then do the writing. nextDue tells when to call
 * takeDue next.
 */
#include "store/WriteCoalescer.h"

namespace korvalin {

WriteCoalescer::WriteCoalescer(Clock now, double interval) : now_(std::move(now)), interval_(interval) {}

bool WriteCoalescer::admit(const UUID& key) {
    const Date now = now_();
    auto last = lastWrite_.find(key);
    // The limit itself is open: with an interval of 1.0 and a write at 5.0, 5.9 is held back and
    // 6.0 is admitted.
    if (last != lastWrite_.end() && now < last->second.adding(interval_)) {
        pending_.insert(key);
        return false;
    }
    pending_.erase(key);
    written(key, now);
    return true;
}

std::vector<UUID> WriteCoalescer::takeDue() {
    const Date now = now_();
    std::vector<UUID> due;
    for (auto key = pending_.begin(); key != pending_.end();) {
        auto last = lastWrite_.find(*key);
        if (last != lastWrite_.end() && now < last->second.adding(interval_)) {
            ++key;
            continue;
        }
        due.push_back(*key);
        written(*key, now);
        // erase returns the next key, which keeps the loop valid; *key must be read before this.
        key = pending_.erase(key);
    }
    // Keys written long enough ago are as good as never written.
    std::erase_if(lastWrite_, [&](const auto& entry) {
        // Pending keys keep their time, since nextDue works out from it when they fall due.
        return !pending_.count(entry.first) && entry.second.adding(interval_) <= now;
    });
    return due;
}

std::vector<UUID> WriteCoalescer::takeAll() {
    const Date now = now_();
    std::vector<UUID> all(pending_.begin(), pending_.end());
    // Restarts the interval even for keys taken early, so the next admit of such a key may be held
    // back.
    for (const UUID& key : all) written(key, now);
    pending_.clear();
    return all;
}

std::optional<Date> WriteCoalescer::nextDue() const {
    std::optional<Date> first;
    for (const UUID& key : pending_) {
        auto last = lastWrite_.find(key);
        Date due = last != lastWrite_.end() ? last->second.adding(interval_) : now_();
        if (!first || due < *first) first = due;
    }
    return first;
}

void WriteCoalescer::written(const UUID& key, Date at) {
    lastWrite_[key] = at;
}

}  // namespace korvalin

#pragma once

#include <functional>
#include <map>
#include <utility>

#include "extensions/ExtensionTimers.h"

namespace korvalin::apptest {

// Time that moves only when the test says so; due waits run in time order.
class ManualTimers : public ExtensionTimers {
public:
    double now() const override { return now_; }
    ID after(double seconds, std::function<void()> call) override {
        ID id = next_++;
        waits_.emplace(std::pair(now_ + seconds, id), std::move(call));
        return id;
    }
    void cancel(ID id) override {
        std::erase_if(waits_, [&](const auto& wait) { return wait.first.second == id; });
    }
    void advance(double seconds) {
        const double until = now_ + seconds;
        // A wait started by a call runs too when it falls due within the step.
        while (!waits_.empty() && waits_.begin()->first.first <= until + 1e-9) {
            auto first = waits_.begin();
            now_ = std::max(now_, first->first.first);
            std::function<void()> call = std::move(first->second);
            waits_.erase(first);
            call();
        }
        now_ = until;
    }
    size_t pending() const { return waits_.size(); }

private:
    std::map<std::pair<double, ID>, std::function<void()>> waits_;
    double now_ = 0;
    ID next_ = 1;
};

}  // namespace korvalin::apptest

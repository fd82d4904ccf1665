#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace korvalin {

// Shares the main loop between a flood of work and everything else: one turn
// of the loop takes at most `perSlice` items or `budget` of time; what is
// left waits for later turns, where `resume` picks it up.
class MainLoopSlices {
public:
    MainLoopSlices(std::size_t perSlice, std::chrono::milliseconds budget, std::function<void()> resume);
    ~MainLoopSlices();
    MainLoopSlices(const MainLoopSlices&) = delete;
    MainLoopSlices& operator=(const MainLoopSlices&) = delete;

    // Whether one more item fits in this turn; counts it when it does.
    bool take();
    // Runs `resume` on a later turn of the main loop.
    void resumeLater();

private:
    void schedule();

    std::size_t perSlice_;
    std::chrono::milliseconds budget_;
    std::function<void()> resume_;
    std::size_t taken_ = 0;
    std::chrono::steady_clock::time_point started_;
    bool sliceOpen_ = false;
    bool resumeWanted_ = false;
    unsigned source_ = 0;
};

}  // namespace korvalin

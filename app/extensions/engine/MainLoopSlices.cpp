#include "extensions/engine/MainLoopSlices.h"

#include <glib.h>

namespace korvalin {

MainLoopSlices::MainLoopSlices(std::size_t perSlice, std::chrono::milliseconds budget, std::function<void()> resume)
    : perSlice_(perSlice), budget_(budget), resume_(std::move(resume)) {}

MainLoopSlices::~MainLoopSlices() {
    if (source_) g_source_remove(source_);
}

bool MainLoopSlices::take() {
    auto now = std::chrono::steady_clock::now();
    if (!sliceOpen_) {
        // A slice lasts until the main loop comes back to us, whatever ran in between.
        sliceOpen_ = true;
        taken_ = 0;
        started_ = now;
        schedule();
    }
    if (taken_ >= perSlice_ || now - started_ > budget_) return false;
    ++taken_;
    return true;
}

void MainLoopSlices::resumeLater() {
    resumeWanted_ = true;
    schedule();
}

void MainLoopSlices::schedule() {
    if (source_) return;
    // Below input and drawing: while they are due, the backlog waits (and the
    // senders' bound refuses more).
    source_ = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto self = static_cast<MainLoopSlices*>(data);
            self->source_ = 0;
            self->sliceOpen_ = false;
            if (self->resumeWanted_) {
                self->resumeWanted_ = false;
                self->resume_();
            }
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

}  // namespace korvalin

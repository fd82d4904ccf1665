#pragma once

#include <functional>
#include <map>
#include <string>

#include "base/Clock.h"
#include "base/Log.h"
#include "base/URL.h"
#include "base/UUID.h"
#include "store/StoreFunnel.h"
#include "store/WriteCoalescer.h"

typedef struct _GSource GSource;

namespace korvalin {

// Paces the writes that pages cause (titles, addresses, favicon addresses,
// unread flags): per tab at most one a second, always the latest. Keeps the
// History titles still to be written and the timer that tells the store when
// a tab's second has passed.
class PageWrites {
public:
    // `due` runs on the calling thread's main context when pending writes fall due.
    PageWrites(StoreFunnel& store, Clock now, Logger logger, std::function<void()> due);
    ~PageWrites();
    PageWrites(const PageWrites&) = delete;
    PageWrites& operator=(const PageWrites&) = delete;

    // True when a page-driven write of the tab may happen now; otherwise it is
    // left pending and the timer set.
    bool admit(const UUID& tabID);
    // The title to write into the tab's Profile's History with its next write.
    void keepTitle(const UUID& tabID, const UUID& profileID, std::string title, URL url);
    // Writes the tab's pending History title, if any.
    void writeTitle(const UUID& tabID);
    // Writes the titles of the tabs whose second has passed and sets the timer
    // for the next; answers whether any tab fell due.
    bool writeDue();
    // Writes every pending title and stops the timer (quitting).
    void writeAll();

private:
    struct PendingTitle {
        UUID profileID;
        std::string title;
        URL url;
    };

    void schedule();
    void cancelTimer();

    StoreFunnel& store_;
    Clock now_;
    Logger logger_;
    std::function<void()> due_;
    WriteCoalescer coalescer_{now_};
    std::map<UUID, PendingTitle> pendingTitles_;
    GSource* timer_ = nullptr;
};

}  // namespace korvalin

#pragma once

#include "store/Browser.h"

namespace korvalin {

// Opened by every public operation; the outermost one announces the fields
// that changed when it ends, so observers see each operation's result once.
class Browser::Publication {
public:
    explicit Publication(Browser& browser) : browser_(browser) { ++browser_.publicationDepth_; }
    ~Publication() {
        if (--browser_.publicationDepth_ == 0) browser_.publish();
    }
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

private:
    Browser& browser_;
};

}  // namespace korvalin

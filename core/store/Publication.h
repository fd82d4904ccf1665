#pragma once

#include "store/StoreFunnel.h"

namespace korvalin {

// Opened by every public operation of the store and its parts; the outermost
// one announces the fields that changed when it ends, so observers see each
// operation's result once.
class Publication {
public:
    explicit Publication(StoreFunnel& store) : store_(store) { store_.beginOperation(); }
    ~Publication() { store_.endOperation(); }
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

private:
    StoreFunnel& store_;
};

}  // namespace korvalin

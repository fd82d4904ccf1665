#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "extensions/engine/InOrder.h"

namespace korvalin {

// Writes JSON values as text and hands each text on in the order the values
// came in: the other way of ParsedInOrder. Small values are written at once; a
// large one on a worker thread, which also lets it go, since writing tens of
// megabytes takes the main thread for the better part of a second. The values
// after it wait for it. Main thread only.
class DumpedInOrder {
public:
    // Values whose strings and members come to no more than this are written on the main thread.
    static constexpr std::size_t dumpedAtOnce = 64 * 1024;
    using Deliver = std::function<void(std::string)>;

    // `deliver` gets `mark` followed by the value's compact JSON text (invalid UTF-8 replaced).
    void add(nlohmann::json value, char mark, Deliver deliver);
    // Texts still waiting for their turn (for tests).
    std::size_t waiting() const { return writing_.waiting(); }

    // Whether a value is at most about `bytes` large as text: looks no further than that.
    static bool isSmall(const nlohmann::json& value, std::size_t bytes = dumpedAtOnce);

private:
    InOrder<std::string> writing_;
};

}  // namespace korvalin

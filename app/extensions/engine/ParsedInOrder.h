#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "extensions/engine/InOrder.h"

namespace korvalin {

// Parses JSON texts and hands each value on in the order the texts came in.
// Small texts are parsed at once; a large one is parsed on a worker thread,
// since parsing a megabyte takes the main thread for tens of milliseconds and
// the engine hands over a flood of messages in one turn of the main loop. The
// texts after it wait for it. A text that is not JSON gives a discarded value.
// Main thread only.
class ParsedInOrder {
public:
    // Texts up to this size are parsed on the main thread.
    static constexpr std::size_t parsedAtOnce = 64 * 1024;
    using Deliver = std::function<void(nlohmann::json)>;

    void add(std::string text, Deliver deliver);
    // Texts still waiting for their turn (for tests).
    std::size_t waiting() const { return parsing_.waiting(); }

private:
    InOrder<nlohmann::json> parsing_;
};

}  // namespace korvalin

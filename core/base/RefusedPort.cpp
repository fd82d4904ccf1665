/*
 * Looks an address's port up in a fixed table by binary search. Only http, https, ws and wss
 * addresses are looked up; any other scheme, or none, answers false.
 */
#include "base/RefusedPort.h"

#include <algorithm>
#include <array>

#include "base/AsciiCase.h"

namespace korvalin {

namespace {

// Sorted, for the search below.
constexpr std::array<int, 82> refusedPorts = {
    1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,   43,   53,
    69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115,  117,  119,  123,
    135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,  530,  531,  532,
    540,  548,  554,  556,  563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659,
    4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};
// A port added out of order stops the build, where the binary search would otherwise miss entries
// without a sign.
static_assert(std::ranges::is_sorted(refusedPorts));

}  // namespace

bool usesRefusedPort(const URL& url) {
    const std::optional<std::string_view> given = url.scheme();
    if (!given) return false;
    const std::string scheme = asciiLowercase(*given);
    if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss") return false;
    const std::optional<int> port = url.port();
    // Without a port the answer is false; with one, 25 is found in the table and 8080 is not.
    return port && std::ranges::binary_search(refusedPorts, *port);
}

}  // namespace korvalin

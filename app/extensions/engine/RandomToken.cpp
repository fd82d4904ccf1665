/*
 * Fills 16 bytes from the kernel's random source and writes them as 32 lowercase hexadecimal
 * digits.
 */
#include "extensions/engine/RandomToken.h"

#include <sys/random.h>

#include <cstdio>

namespace korvalin {

std::string randomToken() {
    unsigned char bytes[16];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        auto count = getrandom(bytes + filled, sizeof bytes - filled, 0);
        // A call may give fewer bytes than asked for; the next one continues behind them.
        if (count > 0) filled += static_cast<std::size_t>(count);
    }
    std::string text;
    char hex[3];
    for (auto byte : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    return text;
}

}  // namespace korvalin

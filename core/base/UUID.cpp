/*
 * Makes, reads, writes and hashes 16-byte identifiers. The text form is 32 hex digits in groups of
 * 8, 4, 4, 4 and 12; string() writes it in upper case and parse() reads it back to the same bytes.
 */
#include "base/UUID.h"

#include <cstring>
#include <stdexcept>
#include <sys/random.h>

namespace korvalin {

UUID UUID::random() {
    UUID id;
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop goes on until all 16 are
    // there.
    while (filled < id.bytes.size()) {
        ssize_t n = getrandom(id.bytes.data() + filled, id.bytes.size() - filled, 0);
        if (n < 0) throw std::runtime_error("No random numbers available");
        filled += static_cast<std::size_t>(n);
    }
    // The high half of byte 6 becomes the version, 4: 0xAB turns into 0x4B. The top two bits of
    // byte 8 become binary 10: 0xFF turns into 0xBF.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    UUID id;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        // The groups between these hyphens have even lengths, so reading `i + 1` below stays
        // inside the 36 characters.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = hexValue(text[i]);
        int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        id.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return id;
}

std::optional<UUID> UUID::fromBytes(const void* data, std::size_t size) {
    if (size != 16 || data == nullptr) return std::nullopt;
    UUID id;
    std::memcpy(id.bytes.data(), data, 16);
    return id;
}

std::string UUID::string() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace korvalin

std::size_t std::hash<korvalin::UUID>::operator()(const korvalin::UUID& id) const noexcept {
    std::uint64_t a, b;
    std::memcpy(&a, id.bytes.data(), 8);
    std::memcpy(&b, id.bytes.data() + 8, 8);
    // Multiplying one half keeps equal halves from cancelling to 0 in the XOR.
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
}

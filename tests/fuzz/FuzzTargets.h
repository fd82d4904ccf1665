#pragma once

// Entry functions of the fuzz targets: each feeds one input to one parser of
// outside input and checks what must hold of its answer. The fuzzers built
// with clang call them from libFuzzer; the corpus test calls them on the
// saved seeds and crash inputs in every build.

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace korvalin::fuzz {

using Input = std::span<const std::uint8_t>;

void url(Input input);
void matchPattern(Input input);
void manifest(Input input);
void zipArchive(Input input);
void crx3(Input input);
void updateAnswer(Input input);
void storeLink(Input input);
void nativeFrames(Input input);
void commandBarInput(Input input);

struct Target {
    std::string_view name;  // also the name of its corpus folder
    void (*run)(Input);
};

inline constexpr Target targets[] = {
    {"url", url},
    {"match-pattern", matchPattern},
    {"manifest", manifest},
    {"zip", zipArchive},
    {"crx3", crx3},
    {"update-answer", updateAnswer},
    {"store-link", storeLink},
    {"native-frames", nativeFrames},
    {"command-bar", commandBarInput},
};

// Ends the run when something that must hold does not: libFuzzer keeps the
// input as a crash, the corpus test fails. Each program defines it.
[[noreturn]] void fail(const char* what);

inline void require(bool condition, const char* what) {
    if (!condition) fail(what);
}

inline std::string_view text(Input input) {
    return {reinterpret_cast<const char*>(input.data()), input.size()};
}

// Text that JSON can carry, as every manifest string is.
inline bool isUTF8(std::string_view text) { return g_utf8_validate_len(text.data(), text.size(), nullptr); }

// The input cut at its first line feed: two texts from one input.
inline std::pair<std::string_view, std::string_view> halves(Input input) {
    auto all = text(input);
    auto cut = all.find('\n');
    if (cut == std::string_view::npos) return {all, {}};
    return {all.substr(0, cut), all.substr(cut + 1)};
}

}  // namespace korvalin::fuzz

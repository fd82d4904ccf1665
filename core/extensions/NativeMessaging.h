#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Native messaging: the frames exchanged with a host program over its
// standard input and output (a 4-byte little-endian length, then JSON text),
// the host-name rule and the lookup of host manifests.
namespace korvalin::NativeMessaging {

// The largest message a host may announce; a longer one ends the connection.
inline constexpr std::size_t maxHostMessage = 1'048'576;

// The error an extension gets when no host can serve its connection.
inline constexpr const char* missingHostError = "The file doesn’t exist.";

// The length as an unsigned 32-bit little-endian value, then the message;
// nothing when the length does not fit in 32 bits.
std::optional<std::string> frame(std::string_view message);

// Cuts a host's output into messages.
class Reader {
public:
    // Appends the bytes and returns the messages now complete, in order.
    // Nothing means the connection must end: empty input (the host closed its
    // output) or a frame announcing more than `maxHostMessage` bytes, which
    // also discards the messages completed earlier in the same call.
    std::optional<std::vector<std::string>> read(std::string_view bytes);

private:
    std::string buffer_;
};

// Dot-separated parts, each non-empty and made of a–z, 0–9 and "_".
bool isHostName(std::string_view name);

// "chrome-extension://<store ID>/": what hosts allow and receive.
std::string origin(std::string_view chromeWebStoreID);

// The program of the first manifest "<name>.json" in `folders` that gives
// `name` as its name, is of type "stdio", allows `origin` and names an
// absolute path; folders that cannot be read and manifests that fail are
// passed over.
std::optional<std::filesystem::path> host(std::string_view name, std::string_view origin,
                                          const std::vector<std::filesystem::path>& folders);

// The folders searched for host manifests, in order.
std::vector<std::filesystem::path> defaultHostFolders();

}  // namespace korvalin::NativeMessaging

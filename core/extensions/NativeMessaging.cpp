/*
 * Exchanges messages with native host programs and finds those programs. Each message travels
 * behind a four-byte length, lowest byte first: `frame` writes that form, and `Reader` takes it
 * apart from chunks of any size, keeping an unfinished message in its buffer between calls. `host`
 * looks through folders for a manifest named after the host and returns its program only when the
 * manifest also admits the calling extension's origin.
 */
#include "extensions/NativeMessaging.h"

#include <glib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

namespace korvalin::NativeMessaging {

// Absent when the size does not fit the four-byte length.
std::optional<std::string> frame(std::string_view message) {
    if (message.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    auto length = static_cast<std::uint32_t>(message.size());
    std::string framed;
    framed.reserve(4 + message.size());
    // A message of 300 bytes starts with 44, 1, 0, 0, as 300 = 1 × 256 + 44.
    for (int shift = 0; shift < 32; shift += 8) framed.push_back(static_cast<char>((length >> shift) & 0xff));
    framed.append(message);
    return framed;
}

std::optional<std::vector<std::string>> Reader::read(std::string_view bytes) {
    // An empty chunk ends the reading with the same absent result as an oversized message.
    if (bytes.empty()) return std::nullopt;
    buffer_.append(bytes);
    std::vector<std::string> messages;
    std::size_t start = 0;
    while (buffer_.size() - start >= 4) {
        std::uint32_t length = 0;
        // Without the step through unsigned char, a byte above 127 could be sign-extended and set
        // the higher bits of the length.
        for (int i = 0; i < 4; ++i)
            length |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[start + i])) << (8 * i);
        // Checked as soon as the length is known, so an oversized message is not gathered in the
        // buffer first.
        if (length > maxHostMessage) return std::nullopt;
        // The length stays in the buffer with the partial message and is read again on the next
        // call.
        if (buffer_.size() - start < 4 + std::size_t(length)) break;
        messages.push_back(buffer_.substr(start + 4, length));
        start += 4 + length;
    }
    buffer_.erase(0, start);
    return messages;
}

bool isHostName(std::string_view name) {
    if (name.empty()) return false;
    // Set at the start and after each dot, so ".a", "a..b" and "a." are all refused. With "/"
    // refused too, the name cannot lead out of the folder when `host` makes a file name of it.
    bool partEmpty = true;
    for (char c : name) {
        if (c == '.') {
            if (partEmpty) return false;
            partEmpty = true;
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
            partEmpty = false;
        } else {
            return false;
        }
    }
    return !partEmpty;
}

std::string origin(std::string_view chromeWebStoreID) {
    return "chrome-extension://" + std::string(chromeWebStoreID) + "/";
}

namespace {

// The program a manifest names for host `name` and `origin`, when it passes every check.
std::optional<std::filesystem::path> program(const std::filesystem::path& file, std::string_view name,
                                             std::string_view origin) {
    std::ifstream input(file, std::ios::binary);
    if (!input) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    // Without exceptions, bad JSON gives a discarded value, which the object check turns away.
    auto manifest = nlohmann::json::parse(text, nullptr, false);
    if (!manifest.is_object()) return std::nullopt;
    auto path = manifest.find("path");
    auto type = manifest.find("type");
    auto origins = manifest.find("allowed_origins");
    if (path == manifest.end() || !path->is_string() || type == manifest.end() || !type->is_string() ||
        origins == manifest.end() || !origins->is_array())
        return std::nullopt;
    bool allowed = false;
    for (const auto& entry : *origins) {
        // One entry that is not text refuses the whole manifest, even after a matching one.
        if (!entry.is_string()) return std::nullopt;
        // Compared as whole text, so the closing slash that `origin` adds has to be in the
        // manifest too.
        if (entry.get<std::string>() == origin) allowed = true;
    }
    if (*type != "stdio" || !allowed) return std::nullopt;
    // The manifest must be the one of the host asked for, not a copy of
    // another host's under this name.
    auto declared = manifest.find("name");
    if (declared == manifest.end() || !declared->is_string() || *declared != name) return std::nullopt;
    // A relative path would resolve against whatever folder the browser runs in.
    std::filesystem::path result(path->get<std::string>());
    if (!result.is_absolute()) return std::nullopt;
    return result;
}

}  // namespace

std::optional<std::filesystem::path> host(std::string_view name, std::string_view origin,
                                          const std::vector<std::filesystem::path>& folders) {
    if (!isHostName(name)) return std::nullopt;
    // Earlier folders win, but a manifest that fails a check does not end the search.
    for (const auto& folder : folders)
        if (auto found = program(folder / (std::string(name) + ".json"), name, origin)) return found;
    return std::nullopt;
}

std::vector<std::filesystem::path> defaultHostFolders() {
    // The user's own folders come before the system's, so a user's manifest is found first.
    std::filesystem::path config(g_get_user_config_dir());
    return {
        config / "google-chrome" / "NativeMessagingHosts",
        config / "chromium" / "NativeMessagingHosts",
        "/etc/opt/chrome/native-messaging-hosts",
        "/etc/chromium/native-messaging-hosts",
    };
}

}  // namespace korvalin::NativeMessaging

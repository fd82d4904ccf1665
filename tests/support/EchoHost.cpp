// A native messaging host for tests: answers each framed message with
// {"message": <the message>, "argv": <its arguments>, "pid": <its process>}.
// {"raw": text} is answered with the text itself as the frame's content, and
// {"exit": true} ends the program without an answer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

bool readExactly(std::string& into, std::size_t size) {
    into.resize(size);
    return size == 0 || std::fread(into.data(), 1, size, stdin) == size;
}

void write(const std::string& message) {
    std::uint32_t length = static_cast<std::uint32_t>(message.size());
    unsigned char header[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                               static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
    std::fwrite(header, 1, 4, stdout);
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    nlohmann::json arguments = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
    std::string header, body;
    while (readExactly(header, 4)) {
        auto bytes = reinterpret_cast<const unsigned char*>(header.data());
        std::uint32_t length = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
        if (!readExactly(body, length)) return 1;
        auto message = nlohmann::json::parse(body, nullptr, false);
        if (message.is_object() && message.contains("exit")) return 0;
        if (message.is_object() && message.contains("raw") && message["raw"].is_string()) {
            write(message["raw"].get<std::string>());
            continue;
        }
        write(nlohmann::json{{"message", message}, {"argv", arguments}, {"pid", getpid()}}.dump());
    }
    return 0;
}

#include <vector>

#include "extensions/NativeMessaging.h"
#include "fuzz/FuzzTargets.h"

namespace korvalin::fuzz {

void nativeFrames(Input input) {
    // The first byte gives the size of the pieces the host's output arrives in.
    if (input.empty()) return;
    std::size_t piece = input[0] % 64 + 1;
    auto bytes = text(input.subspan(1));
    NativeMessaging::Reader reader;
    std::vector<std::string> messages;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        auto read = reader.read(bytes.substr(at, piece));
        if (!read) return;
        for (auto& message : *read) {
            require(message.size() <= NativeMessaging::maxHostMessage, "messages are bounded");
            messages.push_back(std::move(message));
        }
    }
    // What was read frames back into what came in.
    std::string framed;
    for (const auto& message : messages) framed += *NativeMessaging::frame(message);
    require(bytes.substr(0, framed.size()) == framed, "frames read back");
}

}  // namespace korvalin::fuzz

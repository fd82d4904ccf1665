#include "extensions/engine/MessagePieces.h"

#include "base/Error.h"

namespace korvalin {

namespace {

constexpr char morePiece = '\x1e';
constexpr char lastPiece = '\x1d';

}  // namespace

std::optional<std::string> MessagePieces::add(const void* view, std::string text, const char* tooLarge) {
    if (text.empty() || (text[0] != morePiece && text[0] != lastPiece)) {
        if (text.size() > largestText_) throw Error(tooLarge);
        return text;
    }
    bool last = text[0] == lastPiece;
    auto newline = text.find('\n');
    if (newline == std::string::npos) throw Error("Denied.");
    std::pair<const void*, std::string> name{view, text.substr(1, newline - 1)};
    auto& whole = texts_[name];
    std::size_t heldByView = 0;
    for (auto it = texts_.lower_bound({view, std::string()}); it != texts_.end() && it->first.first == view; ++it)
        heldByView += it->second.size();
    auto piece = text.size() - newline - 1;
    if (whole.size() + piece > largestText_ || heldByView + piece > heldPerView_) {
        texts_.erase(name);
        throw Error(tooLarge);
    }
    // The first piece gives its storage to the whole text: one copy fewer.
    if (whole.empty()) {
        text.erase(0, newline + 1);
        whole = std::move(text);
    } else {
        whole.append(text, newline + 1);
    }
    if (!last) return std::nullopt;
    auto done = std::move(whole);
    texts_.erase(name);
    return done;
}

void MessagePieces::drop(const void* view) {
    for (auto it = texts_.lower_bound({view, std::string()}); it != texts_.end() && it->first.first == view;)
        it = texts_.erase(it);
}

std::size_t MessagePieces::held() const {
    std::size_t bytes = 0;
    for (const auto& [name, text] : texts_) bytes += text.size();
    return bytes;
}

}  // namespace korvalin

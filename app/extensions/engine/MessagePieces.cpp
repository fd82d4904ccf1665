/*
 * Joins the marked pieces of a message into one text per view and key, and passes unmarked texts
 * straight through. add checks both size bounds before it stores a piece, and returns the whole
 * text only at the last one. drop clears what a view left unfinished.
 */
#include "extensions/engine/MessagePieces.h"

#include <algorithm>
#include <cstdlib>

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
    // The first piece may say how long the whole text is: "\x1e" key " " bytes "\n".
    auto header = text.substr(1, newline - 1);
    // "7 2000" gives key "7" and 2000 bytes; the number only sizes the buffer and is never checked
    // against the text.
    std::size_t announced = 0;
    if (auto space = header.find(' '); space != std::string::npos) {
        announced = std::strtoull(header.c_str() + space + 1, nullptr, 10);
        header.erase(space);
    }
    std::pair<const void*, std::string> name{view, header};
    auto& whole = texts_[name];
    std::size_t heldByView = 0;
    // Keys sort by view first, so the empty key finds the view's first text.
    for (auto it = texts_.lower_bound({view, std::string()}); it != texts_.end() && it->first.first == view; ++it)
        heldByView += it->second.size();
    auto piece = text.size() - newline - 1;
    // With a bound of 10 bytes, 8 held and a piece of 3 make 11 and are refused.
    if (whole.size() + piece > largestText_ || heldByView + piece > heldPerView_) {
        texts_.erase(name);
        throw Error(tooLarge);
    }
    // Made as long as it says at once, the whole text is not copied again as it grows.
    if (whole.empty() && announced > 0) whole.reserve(std::min(announced, largestText_));
    whole.append(text, newline + 1);
    if (!last) return std::nullopt;
    // Moved out first, since the erase ends `whole`.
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

/*
 * Cuts a long answer into pieces and keeps the remainder under its view and a growing number.
 * first() stores the text and returns the opening piece; each next() call parses the number from
 * the page's request and advances `taken` until the last piece removes the entry.
 */
#include "extensions/engine/AnswerPieces.h"

#include <charconv>

namespace korvalin {

std::string AnswerPieces::first(const void* view, std::string text) {
    // The extra byte is the answer's own mark, which is not counted as text.
    if (text.size() <= pieceBytes + 1) return text;
    // A page asks for each rest at once; one that does not keeps only its latest few.
    auto first = rests_.lower_bound({view, 0});
    std::size_t waiting = 0;
    for (auto it = first; it != rests_.end() && it->first.first == view; ++it) ++waiting;
    // Numbers only grow, so the view's first entry is its oldest.
    if (waiting >= waitingPerView) rests_.erase(first);
    auto number = nextNumber_++;
    auto& rest = rests_[{view, number}];
    rest.text = std::move(text);
    rest.taken = 1;  // the answer's own mark
    return piece(rest, number);
}

std::optional<std::string> AnswerPieces::next(const void* view, const std::string& request) {
    if (request.size() < 2 || request[0] != moreMark) return std::nullopt;
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(request.data() + 1, request.data() + request.size(), number);
    // Trailing characters after the digits make it no piece request.
    if (error != std::errc() || end != request.data() + request.size()) return std::nullopt;
    auto found = rests_.find({view, number});
    if (found == rests_.end()) return std::nullopt;
    auto text = piece(found->second, number);
    // piece() moved `taken` to the end, so this was the last piece.
    if (found->second.taken == found->second.text.size()) rests_.erase(found);
    return text;
}

std::string AnswerPieces::piece(Rest& rest, std::int64_t number) const {
    auto end = rest.taken + pieceBytes;
    if (end >= rest.text.size()) {
        std::string last = lastMark + rest.text.substr(rest.taken);
        rest.taken = rest.text.size();
        return last;
    }
    // Not inside a character: continuation bytes are 10xxxxxx.
    while (end > rest.taken + 1 && (static_cast<unsigned char>(rest.text[end]) & 0xC0) == 0x80) --end;
    // If the cut falls on the third byte of a character, `end` has moved back two bytes to its
    // first one.
    std::string more = moreMark + std::to_string(number) + "\n" + rest.text.substr(rest.taken, end - rest.taken);
    rest.taken = end;
    return more;
}

void AnswerPieces::drop(const void* view) {
    for (auto it = rests_.lower_bound({view, 0}); it != rests_.end() && it->first.first == view;) it = rests_.erase(it);
}

std::size_t AnswerPieces::held() const {
    std::size_t bytes = 0;
    for (const auto& [name, rest] : rests_) bytes += rest.text.size() - rest.taken;
    return bytes;
}

}  // namespace korvalin

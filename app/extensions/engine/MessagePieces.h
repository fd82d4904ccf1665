#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace korvalin {

// The texts of script messages, taken a bounded piece at a time. Turning a
// page's text into ours takes the main thread for the whole text, about 10 ms
// a megabyte, so the pages' API sends a long text in pieces, each after the
// browser took the one before, and the main loop runs between them. A piece is
// marked and names its context by the key it names itself by: "\x1e" key "\n"
// text for each but the last, "\x1d" key "\n" text for the last (the first may
// say the whole text's bytes after its key and a space); any other text is a
// whole message. Pieces wait here, per view and key, until the
// last one comes. Main thread only.
class MessagePieces {
public:
    // The longest piece the pages' API sends, in UTF-16 units.
    static constexpr std::size_t pieceUnits = 1024 * 1024;
    // The longest script message taken, in UTF-16 units: a piece and its mark and key.
    static constexpr std::size_t largestPost = pieceUnits + 256;

    // `largestText`: the bound of a whole text in UTF-8 bytes; `heldPerView`: what one view may
    // have waiting in unfinished texts.
    MessagePieces(std::size_t largestText, std::size_t heldPerView)
        : largestText_(largestText), heldPerView_(heldPerView) {}

    // The whole text once `text` completes one; none when it was a piece that waits for more.
    // Throws Error with `tooLarge` when the text grows past its bound or the view holds too much,
    // and forgets that text.
    std::optional<std::string> add(const void* view, std::string text, const char* tooLarge);
    // The view went: what its texts hold goes with it.
    void drop(const void* view);
    // Bytes waiting in unfinished texts (for tests).
    std::size_t held() const;

private:
    std::size_t largestText_;
    std::size_t heldPerView_;
    std::map<std::pair<const void*, std::string>, std::string> texts_;  // (view, key) → the text so far
};

}  // namespace korvalin

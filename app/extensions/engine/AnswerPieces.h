#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace korvalin {

// The long answers to script messages, handed out a bounded piece at a time:
// the engine takes an answer's text into the page on the main thread, about
// 18 ms a megabyte, so a long one goes in pieces and the main loop runs between
// them. The page gets the first piece as the answer, marked "\x1c" number "\n"
// text, asks for the next by that number (as "\x1c" number), and knows the
// last by its mark "\x1b". Pieces wait here, per view, until the page took
// them or the view went. Main thread only.
class AnswerPieces {
public:
    // The most bytes of text one piece carries.
    static constexpr std::size_t pieceBytes = 1024 * 1024;
    static constexpr char moreMark = '\x1c';
    static constexpr char lastMark = '\x1b';

    // What to send for an answer's text `text` (after its first byte, the answer's mark): all of
    // it when it fits in a piece, else its first piece, the rest kept for the view.
    std::string first(const void* view, std::string text);
    // The next piece of the answer with `request`'s number ("\x1c" number), sent by `view`;
    // none when there is no such answer (then the request is no request for a piece).
    std::optional<std::string> next(const void* view, const std::string& request);
    // The view went: the answers it did not take go with it.
    void drop(const void* view);
    // Bytes waiting to be taken (for tests).
    std::size_t held() const;
    // Answers a view may leave untaken; past it its oldest goes.
    static constexpr std::size_t waitingPerView = 8;

private:
    struct Rest {
        std::string text;
        std::size_t taken = 0;
    };
    // The next piece of `rest`, marked, cut where no UTF-8 character is split.
    std::string piece(Rest& rest, std::int64_t number) const;

    std::map<std::pair<const void*, std::int64_t>, Rest> rests_;
    std::int64_t nextNumber_ = 1;
};

}  // namespace korvalin

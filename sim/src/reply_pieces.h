// When the characters of a paced reply may go out: the pure schedule of the line server.
// Character j is due at start + (j + 1) x interval, when it would be whole on the host's side
// of a wire; absolute deadlines keep the pace from drifting however late a wake-up comes.
// Characters go out in pieces, each written whole once its last character is due, so that a
// late wake-up of the server delays a piece as a whole instead of tearing a gap into it; the
// host still sees no character earlier than on a wire.
#pragma once

#include <chrono>
#include <cstddef>

namespace tovi::sim {

// The longest piece. A whole reply at the usual rates (67 characters take 5.8 ms at 115200
// baud); at slow rates the pieces stay short, because the host wants "60" within 56 ms of its
// request and every later character within 28 ms, which one long piece would miss.
inline constexpr std::chrono::milliseconds kLongestPiece{8};

struct ReplyPieces {
    using Clock = std::chrono::steady_clock;

    Clock::time_point start;
    std::chrono::nanoseconds interval{0};
    std::size_t piece = 1;  // characters; at least 2 unless one by one was asked for
    std::size_t size = 0;   // of the reply; an endless one goes on past it
    bool endless = false;

    // `interval` per character; `one_by_one` for slow characters (a line fault), whose gaps are
    // the fault itself. Otherwise the prefix "60" is never split.
    static std::size_t piece_for(std::chrono::nanoseconds interval, bool one_by_one);

    Clock::time_point due(std::size_t index) const { return start + interval * (index + 1); }
    // One past the last character of the piece that holds `index`.
    std::size_t piece_end(std::size_t index) const;
    // When the piece that holds `index` may go out.
    Clock::time_point piece_due(std::size_t index) const { return due(piece_end(index) - 1); }
    // One past the last character that may be out at `now`, from `sent` on and at most `most`
    // past it: the whole pieces that are due (and the rest of one a short write cut).
    std::size_t ready_end(std::size_t sent, Clock::time_point now, std::size_t most) const;
};

}  // namespace tovi::sim

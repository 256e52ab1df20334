/*
 * Works out how many characters of a reply travel together and how many may be out at a given
 * time. piece_for() fixes the size once, and ready_end() then walks from piece to piece until one
 * is not yet due.
 */
#include "reply_pieces.h"

#include <algorithm>

namespace tovi::sim {

std::size_t ReplyPieces::piece_for(std::chrono::nanoseconds interval, bool one_by_one) {
    constexpr std::size_t kUnpaced = 256;
    if (one_by_one) return 1;
    if (interval.count() <= 0) return kUnpaced;
    // At 115200 baud a character takes 86805 ns, so 92 fit; at 300 baud none fits, and the minimum
    // of 2 keeps "60" together.
    const auto fits = static_cast<std::size_t>(std::chrono::nanoseconds(kLongestPiece).count() /
                                               interval.count());
    return std::max<std::size_t>(fits, 2);
}

std::size_t ReplyPieces::piece_end(std::size_t index) const {
    // Rounds up to the next multiple: index 5 with pieces of 4 gives 8.
    const std::size_t end = (index / piece + 1) * piece;
    return endless ? end : std::min(end, size);
}

std::size_t ReplyPieces::ready_end(std::size_t sent, Clock::time_point now,
                                   std::size_t most) const {
    std::size_t end = sent;
    while (end - sent < most && (endless || end < size)) {
        const std::size_t next = piece_end(end);
        if (due(next - 1) > now) break;
        end = std::min(next, sent + most);
    }
    return end;
}

}  // namespace tovi::sim

// The schedule of a paced reply: pieces written whole once their last character is due, so
// that a late wake-up delays a piece instead of tearing a gap into it.
#include "reply_pieces.h"

#include <gtest/gtest.h>

namespace tovi::sim {
namespace {

using namespace std::chrono_literals;
using Clock = ReplyPieces::Clock;

std::chrono::nanoseconds char_time(int baud) {
    return std::chrono::nanoseconds(10LL * 1000000000LL / baud);
}

ReplyPieces reply_at(int baud, std::size_t size, bool one_by_one = false) {
    ReplyPieces pieces;
    pieces.start = Clock::time_point{} + 1s;
    pieces.interval = char_time(baud);
    pieces.piece = ReplyPieces::piece_for(pieces.interval, one_by_one);
    pieces.size = size;
    return pieces;
}

TEST(ReplyPieces, PieceLengthsKeepThePrefixWholeAndThePiecesShort) {
    struct Row {
        int baud;
        bool one_by_one;
        std::size_t piece;
    };
    for (const Row& row : {Row{115200, false, 92}, Row{19200, false, 15}, Row{9600, false, 7},
                           Row{2400, false, 2}, Row{1200, false, 2}, Row{9600, true, 1}}) {
        EXPECT_EQ(ReplyPieces::piece_for(char_time(row.baud), row.one_by_one), row.piece)
            << row.baud << (row.one_by_one ? " one by one" : "");
    }
    EXPECT_GE(ReplyPieces::piece_for(0ns, false), 64u) << "unpaced: everything at once";
}

TEST(ReplyPieces, AReplyThatFitsOnePieceGoesOutWholeWhenItsLastCharacterIsDue) {
    const ReplyPieces pieces = reply_at(115200, 67);
    const auto last = pieces.due(66);
    EXPECT_EQ(pieces.piece_due(0), last);
    EXPECT_EQ(pieces.ready_end(0, last - 1ns, 256), 0u) << "nothing before the last is due";
    EXPECT_EQ(pieces.ready_end(0, last, 256), 67u);
    EXPECT_EQ(pieces.ready_end(0, last + 50ms, 256), 67u) << "late: the whole reply at once";
}

TEST(ReplyPieces, SlowRatesGoPieceByPieceAndALateWakeUpSendsAllThatIsDue) {
    const ReplyPieces pieces = reply_at(9600, 67);  // pieces of 7 characters
    EXPECT_EQ(pieces.piece_due(0), pieces.due(6));
    EXPECT_EQ(pieces.ready_end(0, pieces.due(5), 256), 0u);
    EXPECT_EQ(pieces.ready_end(0, pieces.due(6), 256), 7u);
    EXPECT_EQ(pieces.ready_end(7, pieces.due(12), 256), 7u);
    EXPECT_EQ(pieces.ready_end(7, pieces.due(13), 256), 14u);
    // Woken 30 ms late: all the pieces due by then, none of the next.
    const auto late = pieces.due(6) + 30ms;
    const std::size_t end = pieces.ready_end(7, late, 256);
    EXPECT_EQ(end % 7, 0u);
    EXPECT_LE(pieces.due(end - 1), late);
    EXPECT_GT(pieces.piece_due(end), late);
    // The last piece is what is left: 67 = 9 x 7 + 4.
    EXPECT_EQ(pieces.piece_end(63), 67u);
    EXPECT_EQ(pieces.ready_end(63, pieces.due(66), 256), 67u);
    // A short write left part of a piece: the rest goes at once, it was due.
    EXPECT_EQ(pieces.ready_end(10, pieces.due(13), 256), 14u);
    EXPECT_EQ(pieces.ready_end(0, pieces.due(66), 10), 10u) << "at most `most` at a time";
}

TEST(ReplyPieces, SlowCharactersAndEndlessRepliesGoOnCharacterByCharacter) {
    ReplyPieces pieces = reply_at(9600, 10, true);
    EXPECT_EQ(pieces.ready_end(0, pieces.due(0), 256), 1u);
    EXPECT_EQ(pieces.ready_end(1, pieces.due(1) - 1ns, 256), 1u);
    pieces = reply_at(115200, 10);
    pieces.endless = true;
    EXPECT_EQ(pieces.ready_end(0, pieces.due(91), 256), 92u) << "past the text, on and on";
    EXPECT_EQ(pieces.ready_end(0, pieces.due(1000), 256), 256u);
}

}  // namespace
}  // namespace tovi::sim

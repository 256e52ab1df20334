// The frame exchange over a pseudo-terminal against the scripted peer: exact request bytes,
// the results TOVI_OK, TOVI_ERR_SEND and TOVI_ERR_REPLY, the caller's buffer left alone where
// it must be, the bounds, and a line that starts with the kernel's terminal settings.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "link/frame.h"
#include "scripted_peer.h"
#include "tovi.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tovi::test::Answer;
using tovi::test::frame;
using tovi::test::reply;
using tovi::test::ScriptedPeer;
using tovi::test::Step;

constexpr char kEtx = 0x03;

class FrameExchange : public ::testing::Test {
  protected:
    explicit FrameExchange(tovi::test::LineStart start = tovi::test::LineStart::raw)
        : peer(start) {}
    void SetUp() override { ASSERT_EQ(OpenComm(peer.path().c_str(), 115200), TOVI_OPEN_OK); }
    void TearDown() override { CloseComm(); }

    // Sends the block read of block 5 and receives into `out` (room `room` data bytes).
    int exchange(Answer answer, char* out, int room = 30, int raw = 0) {
        peer.answer(std::move(answer));
        const std::uint8_t head[] = {0x46, 0x01, 0x05};
        const int sent = Send_Frame(head, 3, "", 0);
        if (sent != 0) return sent;
        return Receive_Frame(out, raw, room);
    }

    ScriptedPeer peer;
    char out[80];
    void fill() { std::memset(out, '#', sizeof out); }
    bool untouched() const {
        for (char c : out) {
            if (c != '#') return false;
        }
        return true;
    }
};

double elapsed_ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST_F(FrameExchange, WritesTheExactRequestAndDeliversTheBlock) {
    fill();
    const std::string block = "000102030405060708090A0B0C0D0E0F";
    EXPECT_EQ(exchange(reply(0, block), out), TOVI_OK);
    EXPECT_STREQ(out, block.c_str());
    ASSERT_TRUE(peer.wait_for_frames(1));
    EXPECT_EQ(peer.frames().at(0), std::string("60460105\x03"));
    EXPECT_EQ(peer.received().size(), 9u);
}

TEST_F(FrameExchange, AppendsTheTrailingHeadBytesAfterTheField) {
    const std::uint8_t head[] = {0x44, 0x07, 0x00, 0x02, 0x0B};
    peer.answer(reply(0));
    EXPECT_EQ(Send_Frame(head, 3, "1A2B3C4D", 1), TOVI_OK);
    ASSERT_TRUE(peer.wait_for_frames(1));
    EXPECT_EQ(peer.frames().at(0), frame("44 07 00 1A2B3C4D 02 0B"));
    EXPECT_EQ(peer.frames().at(0).size(), 21u);
}

TEST_F(FrameExchange, PassesAReaderStatusOnWithItsData) {
    fill();
    EXPECT_EQ(exchange(reply(0x05, "abCD"), out), 5);
    EXPECT_STREQ(out, "ABCD");  // lower case decodes, delivery is upper case
    fill();
    EXPECT_EQ(exchange(reply(0x0B), out), 11);
    EXPECT_STREQ(out, "");
}

TEST_F(FrameExchange, RawModeDeliversTheBytesThemselves) {
    fill();
    EXPECT_EQ(exchange(reply(0, "313233"), out, 30, 1), TOVI_OK);
    EXPECT_STREQ(out, "123");
    fill();
    EXPECT_EQ(exchange(reply(0, "310032"), out, 30, 1), TOVI_OK);
    EXPECT_STREQ(out, "1");
}

TEST_F(FrameExchange, SendWithoutAPortGivesSeventeen) {
    CloseComm();
    const std::uint8_t head[] = {0x46, 0x01, 0x05};
    EXPECT_EQ(Send_Frame(head, 3, "", 0), TOVI_ERR_SEND);
}

TEST_F(FrameExchange, ATooLongFrameIsRefusedAndNothingIsWritten) {
    const std::uint8_t head[] = {0x51, 0x1D, 0x31, 0x1B};
    const std::string field(54, 'A');
    EXPECT_EQ(Send_Frame(head, 4, field.c_str(), TOVI_OK), TOVI_ERR_SEND);
    peer.answer(reply(0));
    const std::uint8_t reset[] = {0x4E, 0x00};
    EXPECT_EQ(Send_Frame(reset, 2, "", 0), TOVI_OK);
    ASSERT_TRUE(peer.wait_for_frames(1));
    EXPECT_EQ(peer.received(), frame("4E00"));
}

TEST_F(FrameExchange, ASilentReaderGivesEighteenWithinThePrefixBound) {
    fill();
    const auto start = Clock::now();
    EXPECT_EQ(exchange({}, out), TOVI_ERR_REPLY);
    const double ms = elapsed_ms(start);
    EXPECT_GE(ms, 50.0);  // 40 + 8 x 2 = 56 ms, give or take the clock
    EXPECT_LT(ms, 600.0);
    EXPECT_TRUE(untouched());
}

// Replies that no reader keeping the format sends: every one is 18 and leaves the buffer.
struct BrokenReply {
    const char* name;
    Answer answer;
};

void PrintTo(const BrokenReply& reply, std::ostream* os) {
    *os << reply.name;
}

class BrokenReplies : public FrameExchange, public ::testing::WithParamInterface<BrokenReply> {};

TEST_P(BrokenReplies, GiveEighteenAndLeaveTheBufferUntouched) {
    fill();
    const auto start = Clock::now();
    EXPECT_EQ(exchange(GetParam().answer, out), TOVI_ERR_REPLY);
    EXPECT_LT(elapsed_ms(start), tovi::link::kLongestReplyMs + 500.0);
    EXPECT_TRUE(untouched());
}

std::string text_of(std::size_t n) {
    return std::string(n, 'A');
}

INSTANTIATE_TEST_SUITE_P(
    Mended, BrokenReplies,
    ::testing::Values(
        BrokenReply{"WrongPrefix", {Step{0ms, "6100000000\x03"}}},
        BrokenReply{"PrefixThenEtx", {Step{0ms, "60\x03"}}},
        BrokenReply{"PrefixThenSilence", {Step{0ms, "60"}}},
        BrokenReply{"CutAfterStatus", {Step{0ms, "6000"}}},
        BrokenReply{"OddLength", {Step{0ms, "600001A\x03"}}},
        BrokenReply{"LenBeyondData", {Step{0ms, "60001EAABB\x03"}}},
        BrokenReply{"SixtyThreeThenEtx", {Step{0ms, "60001E" + text_of(57) + "\x03"}}},
        BrokenReply{"LateCharacter", {Step{0ms, "600002AA"}, Step{120ms, "BB\x03"}}},
        BrokenReply{"SlowPrefix", {Step{0ms, "6"}, Step{40ms, "00000\x03"}}},
        BrokenReply{"PrefixTooLate", {Step{150ms, "600000\x03"}}},
        // Frames carry no check sum: a character that is no hex digit is the
        // only sign of line noise, and must not decode to some value.
        BrokenReply{"LettersPastF", {Step{0ms, "600004GGGGGGGG\x03"}}},
        BrokenReply{"HighBytes", {Step{0ms, "600001\x80\xB5\x03"}}},
        BrokenReply{"NulInTheData", {Step{0ms, std::string("600000\0AB\x03", 10)}}},
        BrokenReply{"NulAfterTheData", {Step{0ms, std::string("600001AB\0C\x03", 11)}}},
        BrokenReply{"Space", {Step{0ms, "600001 A\x03"}}},
        BrokenReply{"Xoff",
                    {Step{0ms,
                          "600001\x13"
                          "A\x03"}}},
        BrokenReply{"NoiseInAFullReply",
                    {Step{0ms, "60001E" + text_of(30) + "?" + text_of(29) + "\x03"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameExchange, SixtyFourCharactersWithoutEtxAreAWholeReply) {
    fill();
    const std::string text = "001E" + std::string(60, '7');
    EXPECT_EQ(exchange({Step{0ms, "60" + text + "99"}}, out), TOVI_OK);
    EXPECT_EQ(std::string(out), std::string(60, '7'));
    // The characters after the 64th stay unread until the next request discards them.
    fill();
    EXPECT_EQ(exchange(reply(0, "01"), out), TOVI_OK);
    EXPECT_STREQ(out, "01");
}

TEST_F(FrameExchange, TheEtxOfAFullReplyCannotSpoilTheNextReply) {
    // The longest replies end a character time after their 64th character.
    fill();
    const std::string text = "001E" + std::string(60, '3');
    EXPECT_EQ(exchange({Step{0ms, "60" + text}, Step{5ms, "\x03"}}, out), TOVI_OK);
    EXPECT_EQ(exchange(reply(0, "01"), out), TOVI_OK);
    EXPECT_STREQ(out, "01");
}

TEST_F(FrameExchange, NeverWritesPastTheRoomWhateverLenSays) {
    fill();
    EXPECT_EQ(exchange(reply(0, std::string(60, 'C')), out, 4), TOVI_OK);
    EXPECT_STREQ(out, "CCCCCCCC");
    EXPECT_EQ(out[9], '#');
    fill();
    EXPECT_EQ(exchange(reply(0, std::string(60, '4')), out, 30, 1), TOVI_OK);
    EXPECT_EQ(std::strlen(out), 30u);
    EXPECT_EQ(out[31], '#');
}

TEST_F(FrameExchange, AReplyLeftOverFromAnEarlierRequestIsDiscarded) {
    fill();
    peer.send_now(tovi::test::reply_frame(0x01, "DEAD"));
    EXPECT_EQ(exchange(reply(0, "BEEF"), out), TOVI_OK);
    EXPECT_STREQ(out, "BEEF");
}

TEST_F(FrameExchange, LowerCaseRepliesDecodeLikeUpperCase) {
    fill();
    EXPECT_EQ(exchange({Step{0ms, std::string("600002abcd") + kEtx}}, out), TOVI_OK);
    EXPECT_STREQ(out, "ABCD");
}

// A line left as the kernel makes a terminal has software flow control on: unless the
// library turns it off, one XOFF from the reader or from noise stops every later request.
class KernelDefaultLine : public FrameExchange {
  protected:
    KernelDefaultLine() : FrameExchange(tovi::test::LineStart::kernel_defaults) {}
};

struct Xoff {
    const char* name;
    Answer answer;  // to the first request
};

void PrintTo(const Xoff& xoff, std::ostream* os) {
    *os << xoff.name;
}

class XoffOnTheLine : public KernelDefaultLine, public ::testing::WithParamInterface<Xoff> {};

TEST_P(XoffOnTheLine, NeverStopsTheNextCommands) {
    fill();
    const int first = exchange(GetParam().answer, out);
    EXPECT_TRUE(first == TOVI_OK || first == TOVI_ERR_REPLY) << first;
    ASSERT_TRUE(peer.wait_idle());
    for (const char* data : {"BEEF", "CAFE"}) {
        fill();
        ASSERT_EQ(exchange(reply(0, data), out), TOVI_OK) << "the line stopped";
        EXPECT_STREQ(out, data);
    }
    // Nor is it stuck for the next opening.
    ASSERT_EQ(CloseComm(), TOVI_CLOSE_OK);
    ASSERT_EQ(OpenComm(peer.path().c_str(), 115200), TOVI_OPEN_OK);
    fill();
    EXPECT_EQ(exchange(reply(0, "0102"), out), TOVI_OK);
    EXPECT_STREQ(out, "0102");
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, XoffOnTheLine,
    ::testing::Values(Xoff{"InsideAReply",
                           {Step{0ms,
                                 "6000\x13"
                                 "00\x03"}}},
                      Xoff{"AfterAReply", {Step{0ms, tovi::test::reply_frame(0, "AB") + "\x13"}}},
                      Xoff{"InPlaceOfAReply", {Step{0ms, "\x13"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

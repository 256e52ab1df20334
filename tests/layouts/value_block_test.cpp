// The value purse over the scripted peer: the exact blocks written, the ten checks, the
// bounds of add and decrease, and the statuses of the block read and write passed on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_session.h"
#include "tovi.h"

namespace {

using tovi::test::frame;
using tovi::test::reply;

// Checks the four value functions against the exact hex text of a block: the value most
// significant byte first, its complement, the value again, then the block number and its
// complement, both twice. Init only writes; read fetches the block and applies the checks; add and
// decrease read, compute and rewrite all 16 bytes, so they need two queued replies where a write
// is expected. An error must leave the caller's variable alone, which the preset kUntouched makes
// visible. Frames are collected after the calls, since frames_sent() sends a read itself.
constexpr unsigned int kUntouched = 0xDEADBEEF;

std::string read_frame(const std::string& block) {
    return frame("46 01 " + block);
}
std::string write_frame(const std::string& block, const std::string& text) {
    return frame("47 11 " + block + text);
}

class ValueBlock : public tovi::test::PeerSession {};

// Block 4 with value 258 = 0x0102 gives 00000102, the complement FFFFFEFD, 00000102 again, and 04
// FB 04 FB, where FB is 0xFF - 0x04.
struct LayoutCase {
    int block;
    unsigned int value;
    const char* block_hex;
    const char* text;
};

class ValueLayout : public tovi::test::PeerSession,
                    public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ValueLayout, InitWritesTheWholeBlock) {
    const LayoutCase& c = GetParam();
    peer.answer(reply(0));
    EXPECT_EQ(tovi_initValue(c.block, c.value), TOVI_OK);
    EXPECT_EQ(frames_sent(), std::vector<std::string>{write_frame(c.block_hex, c.text)});
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ValueLayout,
    ::testing::Values(LayoutCase{1, 0, "01", "00000000FFFFFFFF0000000001FE01FE"},
                      LayoutCase{4, 258, "04", "00000102FFFFFEFD0000010204FB04FB"},
                      LayoutCase{62, 4294967295U, "3E", "FFFFFFFF00000000FFFFFFFF3EC13EC1"},
                      // Only the low 8 bits name the block, in the address bytes too.
                      LayoutCase{261, 0x12345678, "05", "12345678EDCBA9871234567805FA05FA"}));

TEST_F(ValueBlock, EveryFunctionRefusesBlockZeroTrailersAndBlocksAbove63WithNothingSent) {
    // The block number is cut to 8 bits before it is judged: 256 becomes 0 and 259 becomes 3, the
    // trailer of sector 0. 64 and 255 stay as they are and are out of range.
    for (int block : {0, 3, 7, 63, 64, 255, 256, 259}) {
        unsigned int value = kUntouched;
        EXPECT_EQ(tovi_initValue(block, 1), TOVI_ERR_RANGE) << block;
        EXPECT_EQ(tovi_readValue(block, &value), TOVI_ERR_RANGE) << block;
        EXPECT_EQ(tovi_addValue(block, 1), TOVI_ERR_RANGE) << block;
        EXPECT_EQ(tovi_decreaseValue(block, 1), TOVI_ERR_RANGE) << block;
        EXPECT_EQ(value, kUntouched);
    }
    EXPECT_TRUE(frames_sent().empty());
}

TEST_F(ValueBlock, ReadsTheValueMostSignificantByteFirst) {
    peer.answer(reply(0, "00000102FFFFFEFD0000010204FB04FB"));
    unsigned int value = kUntouched;
    EXPECT_EQ(tovi_readValue(4, &value), TOVI_OK);
    EXPECT_EQ(value, 258U);
    EXPECT_EQ(frames_sent(), std::vector<std::string>{read_frame("04")});
}

TEST_F(ValueBlock, ALeastSignificantFirstBlockPassesAndReadsBigEndian) {
    // This is 1 stored least significant byte first. Copy and complement are compared byte against
    // byte, so they agree in either order, but the value is still put together with 01 as the top
    // byte: 0x01000000 = 16777216.
    peer.answer(reply(0, "01000000FEFFFFFF0100000004FB04FB"));
    unsigned int value = kUntouched;
    EXPECT_EQ(tovi_readValue(4, &value), TOVI_OK);
    EXPECT_EQ(value, 16777216U);
}

TEST_F(ValueBlock, AddressBytesNeedOnlyAgreeWithTheirCopy) {
    // Read as block 4, the bytes name block 5; and 01 01 01 01 is no complement at all.
    for (const char* address : {"05FA05FA", "01010101"}) {
        peer.answer(reply(0, std::string("0000002AFFFFFFD50000002A") + address));
        unsigned int value = kUntouched;
        EXPECT_EQ(tovi_readValue(4, &value), TOVI_OK) << address;
        EXPECT_EQ(value, 42U) << address;
    }
}

// One byte of an intact block (42 in block 4) changed; the checks it breaks, alone or with
// another, end the read with TOVI_ERR_VALUE_CHECK.
struct Corruption {
    int byte;
    const char* breaks;
};

class ValueChecks : public tovi::test::PeerSession,
                    public ::testing::WithParamInterface<Corruption> {};

TEST_P(ValueChecks, AnyOneByteChangedFailsWith34AndLeavesTheVariable) {
    std::string text = "0000002AFFFFFFD50000002A04FB04FB";
    // Replaces the high digit only, by one that surely differs. Byte 4 turns from FF into 7F, no
    // longer the complement of byte 0, which is 00.
    text[2 * GetParam().byte] = text[2 * GetParam().byte] == '7' ? '8' : '7';
    peer.answer(reply(0, text));
    unsigned int value = kUntouched;
    EXPECT_EQ(tovi_readValue(4, &value), TOVI_ERR_VALUE_CHECK)
        << text << " breaks " << GetParam().breaks;
    EXPECT_EQ(value, kUntouched);
}

// Checks 1 to 4 compare bytes 0 to 3 with the copy in 8 to 11, checks 5 to 8 compare them with the
// complements in 4 to 7, and checks 9 and 10 compare 12 with 14 and 13 with 15. A value byte thus
// breaks two checks, a byte of its copy or complement just one.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ValueChecks,
    ::testing::Values(Corruption{8, "check 1 alone"}, Corruption{9, "check 2 alone"},
                      Corruption{10, "check 3 alone"}, Corruption{11, "check 4 alone"},
                      Corruption{4, "check 5 alone"}, Corruption{5, "check 6 alone"},
                      Corruption{6, "check 7 alone"}, Corruption{7, "check 8 alone"},
                      Corruption{14, "check 9 alone"}, Corruption{15, "check 10 alone"},
                      Corruption{12, "check 9"}, Corruption{13, "check 10"},
                      Corruption{0, "checks 1 and 5"}, Corruption{3, "checks 4 and 8"}));

TEST_F(ValueBlock, AReplyShorterThanABlockFailsTheChecks) {
    // A whole valid block cut short: what came would pass, the missing bytes must not.
    const std::string block = "0000002AFFFFFFD50000002A04FB04FB";
    // In hex characters: 24 is the whole value part without the address bytes, 30 lacks only the
    // last byte. The reply's status is 0, so nothing but the checks can refuse it.
    for (std::size_t length : {std::size_t{0}, std::size_t{2}, std::size_t{24}, std::size_t{30}}) {
        peer.answer(reply(0, block.substr(0, length)));
        unsigned int value = kUntouched;
        EXPECT_EQ(tovi_readValue(4, &value), TOVI_ERR_VALUE_CHECK) << length;
        EXPECT_EQ(value, kUntouched) << length;
    }
}

TEST_F(ValueBlock, TheStatusOfTheReadIsPassedOn) {
    // The block in the reply is valid, yet the status of 4 wins and the data is not used.
    peer.answer(reply(0x04, "0000002AFFFFFFD50000002A04FB04FB"));
    unsigned int value = kUntouched;
    EXPECT_EQ(tovi_readValue(4, &value), 4);
    EXPECT_EQ(value, kUntouched);
    peer.answer_silence();
    EXPECT_EQ(tovi_readValue(4, &value), TOVI_ERR_REPLY);
    EXPECT_EQ(value, kUntouched);
}

TEST_F(ValueBlock, TheStatusOfTheWriteIsPassedOn) {
    peer.answer(reply(0x0A));
    EXPECT_EQ(tovi_initValue(5, 7), 10);
    // The first reply must be a valid block, or the checks would end the call before the write.
    // Each write gets a status of its own, so a result cannot come from another call.
    peer.answer(reply(0, "00000007FFFFFFF80000000705FA05FA"));
    peer.answer(reply(0x0B));
    EXPECT_EQ(tovi_addValue(5, 1), 11);
    peer.answer(reply(0, "00000007FFFFFFF80000000705FA05FA"));
    peer.answer(reply(0x0C));
    EXPECT_EQ(tovi_decreaseValue(5, 1), 12);
}

struct ChangeCase {
    // Becomes the test's name through the lambda below, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    bool add;
    const char* stored;
    unsigned int amount;
    int result;
    const char* written;  // nullptr: nothing is written after the read
};

class ValueChange : public tovi::test::PeerSession,
                    public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ValueChange, ReadsComputesAndRewritesTheWholeBlock) {
    const ChangeCase& c = GetParam();
    peer.answer(reply(0, c.stored));
    // A reply is queued only for an expected write; left over, it would answer the marker read in
    // frames_sent().
    if (c.written != nullptr) peer.answer(reply(0));
    const int result = c.add ? tovi_addValue(5, c.amount) : tovi_decreaseValue(5, c.amount);
    EXPECT_EQ(result, c.result);
    std::vector<std::string> expected{read_frame("05")};
    if (c.written != nullptr) expected.push_back(write_frame("05", c.written));
    EXPECT_EQ(frames_sent(), expected);
}

// FFFFFFFA is 5 below the top, so adding 5 reaches FFFFFFFF and 6 would wrap to 0; 0x64 = 100
// allows taking 100 but not 101. The corrupt blocks break one check each: B3 is not the complement
// of 4D, which is B2, and 4C is not the copy of 4D.
INSTANTIATE_TEST_SUITE_P(
    Bounds, ValueChange,
    ::testing::Values(
        ChangeCase{"AddToTheTop", true, "FFFFFFFA00000005FFFFFFFA05FA05FA", 5, TOVI_OK,
                   "FFFFFFFF00000000FFFFFFFF05FA05FA"},
        ChangeCase{"AddOnePastTheTop", true, "FFFFFFFA00000005FFFFFFFA05FA05FA", 6,
                   TOVI_ERR_VALUE_RANGE, nullptr},
        ChangeCase{"AddTheMostToZero", true, "00000000FFFFFFFF0000000005FA05FA", 4294967295U,
                   TOVI_OK, "FFFFFFFF00000000FFFFFFFF05FA05FA"},
        ChangeCase{"AddCarriesAcrossBytes", true, "000000FFFFFFFF00000000FF05FA05FA", 1, TOVI_OK,
                   "00000100FFFFFEFF0000010005FA05FA"},
        ChangeCase{"DecreaseToZero", false, "00000064FFFFFF9B0000006405FA05FA", 100, TOVI_OK,
                   "00000000FFFFFFFF0000000005FA05FA"},
        ChangeCase{"DecreaseOnePastZero", false, "00000064FFFFFF9B0000006405FA05FA", 101,
                   TOVI_ERR_VALUE_RANGE, nullptr},
        // Adding or taking 0 still rewrites, with the address bytes of the block argument.
        ChangeCase{"AddZeroRewrites", true, "0000004DFFFFFFB20000004D01010101", 0, TOVI_OK,
                   "0000004DFFFFFFB20000004D05FA05FA"},
        ChangeCase{"DecreaseZeroRewrites", false, "0000004DFFFFFFB20000004D01010101", 0, TOVI_OK,
                   "0000004DFFFFFFB20000004D05FA05FA"},
        ChangeCase{"AddToACorruptBlock", true, "0000004DFFFFFFB30000004D05FA05FA", 1,
                   TOVI_ERR_VALUE_CHECK, nullptr},
        ChangeCase{"DecreaseACorruptBlock", false, "0000004DFFFFFFB20000004C05FA05FA", 1,
                   TOVI_ERR_VALUE_CHECK, nullptr}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

TEST_F(ValueBlock, AFailedReadWritesNothing) {
    peer.answer(reply(0x04));
    EXPECT_EQ(tovi_addValue(5, 1), 4);
    peer.answer(reply(0x04));
    EXPECT_EQ(tovi_decreaseValue(5, 1), 4);
    EXPECT_EQ(frames_sent(), (std::vector<std::string>{read_frame("05"), read_frame("05")}));
}

TEST_F(ValueBlock, Block261ActsAsBlock5Throughout) {
    peer.answer(reply(0, "00000007FFFFFFF80000000705FA05FA"));
    peer.answer(reply(0));
    // 261 is 0x105, so 05 names the block in both frames and in the address bytes; 7 + 3 = 10 is
    // 0A with complement F5.
    EXPECT_EQ(tovi_addValue(261, 3), TOVI_OK);
    EXPECT_EQ(frames_sent(),
              (std::vector<std::string>{read_frame("05"),
                                        write_frame("05", "0000000AFFFFFFF50000000A05FA05FA")}));
}

}  // namespace

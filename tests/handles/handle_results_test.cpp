// The reader handles' one result space against a scripted peer: a reader status comes back as
// the byte it is, the library's own failures are negative and named, arguments are checked as
// ints before anything is sent, and outputs are written only on success.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string>

#include "result_codes.h"
#include "scripted_peer.h"
#include "tovi.h"

namespace tovi::test {
namespace {

using namespace std::chrono_literals;

// An open reader on a scripted peer, shared by the tests below. A test queues the peer's answers,
// makes a call, then looks at the result, the outputs and the frames that went out. A test that
// closes the reader itself has to leave an open one or null behind for TearDown().
class HandleResults : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running with a null reader.
        ASSERT_EQ(tovi_reader_open(peer.path().c_str(), 115200, &reader), TOVI_OK);
    }
    void TearDown() override { tovi_reader_close(reader); }

    ScriptedPeer peer;
    tovi_reader* reader = nullptr;
    unsigned char block[16] = {};
    // Filled with 0xEE, which the replies here do not carry, so an output that was written to
    // shows. The same bytes serve as the serial number to select.
    unsigned char serial[4] = {0xEE, 0xEE, 0xEE, 0xEE};
};

// The classic exports give 17 for both; the handles keep them apart.
TEST_F(HandleResults, AReaderStatusOf0x11IsNotTheLibrarysNoReply) {
    // The status is 17 in decimal, the very number the classic exports also use for silence.
    peer.answer(reply(0x11));
    EXPECT_EQ(tovi_reader_select(reader, serial, nullptr), 0x11);
    peer.answer_silence();
    EXPECT_EQ(tovi_reader_select(reader, serial, nullptr), TOVI_E_NO_REPLY);
    peer.answer(reply(0x12));
    EXPECT_EQ(tovi_reader_select(reader, serial, nullptr), 0x12);
    peer.answer(reply(0xFF));
    // The highest status stays 255 and does not turn into -1, so it cannot be taken for one of the
    // library's negative results.
    EXPECT_EQ(tovi_reader_select(reader, serial, nullptr), 0xFF);
    // Four selects, four frames: the one met with silence was sent as well.
    EXPECT_TRUE(peer.wait_for_frames(4));
}

TEST_F(HandleResults, TheClassicExportsStillFoldTheTwoTogether) {
    // The port has one opener at a time, so OpenComm() would fail while the handle is open.
    tovi_reader_close(reader);
    // If the test ends early, TearDown() must not close the same reader again.
    reader = nullptr;
    ASSERT_EQ(OpenComm(peer.path().c_str(), 115200), TOVI_OPEN_OK);
    peer.answer(reply(0x11));
    EXPECT_EQ(tovi_select("1A2B3C4D"), TOVI_ERR_SEND);
    peer.answer_silence();
    EXPECT_EQ(tovi_select("1A2B3C4D"), TOVI_ERR_REPLY);
    CloseComm();
    // Gives TearDown() an open reader again.
    ASSERT_EQ(tovi_reader_open(peer.path().c_str(), 115200, &reader), TOVI_OK);
}

// A reply that breaks the frame format, with its bytes spelled out so that each can be wrong in
// one chosen way.
struct BrokenCase {
    const char* name;
    Answer answer;
};

// HandleResults already derives from ::testing::Test, so the parameter comes from
// WithParamInterface. TestWithParam would bring in Test a second time.
class HandleBrokenReplies : public HandleResults,
                            public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(HandleBrokenReplies, AreHandleBrokenRepliesAndLeaveTheOutputAlone) {
    peer.answer(GetParam().answer);
    EXPECT_EQ(tovi_reader_anticoll(reader, 0, serial), TOVI_E_BROKEN_REPLY);
    // The bytes before the fault may be good ones, as 1A2B3C is in NotHex, yet none of them may
    // reach the caller.
    EXPECT_EQ(serial[0], 0xEE);
}

// The sound form is 6000041A2B3C4D and the end byte. CutShort brings two of its four bytes and no
// end, LenBeyondItsData announces 08 but carries four bytes, and OddLength has seven digits where
// eight are due.
INSTANTIATE_TEST_SUITE_P(Kinds, HandleBrokenReplies,
                         ::testing::Values(BrokenCase{"WrongPrefix", {{0ms, "6100041A2B3C4D\x03"}}},
                                           BrokenCase{"OnePrefixCharacter", {{0ms, "6"}}},
                                           BrokenCase{"CutShort", {{0ms, "6000041A2B"}}},
                                           BrokenCase{"NotHex", {{0ms, "6000041A2B3CXY\x03"}}},
                                           BrokenCase{"LenBeyondItsData",
                                                      {{0ms, "6000081A2B3C4D\x03"}}},
                                           BrokenCase{"OddLength", {{0ms, "6000041A2B3C4\x03"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandleResults, AReaderStatusLeavesTheOutputAlone) {
    // The reply carries a complete serial number, so it is the status alone that keeps the output
    // from being written.
    peer.answer(reply(0x01, "1A2B3C4D"));
    EXPECT_EQ(tovi_reader_anticoll(reader, 0, serial), 0x01);
    EXPECT_EQ(serial[0], 0xEE);
}

// For outputs of a fixed size a reply may be too long but not too short.
TEST_F(HandleResults, FixedOutputsGetTheirBytesAndRefuseShortReplies) {
    peer.answer(reply(0, "1A2B3C4D"));
    ASSERT_EQ(tovi_reader_anticoll(reader, 0, serial), TOVI_OK);
    EXPECT_EQ(std::memcmp(serial, "\x1A\x2B\x3C\x4D", 4), 0);
    peer.answer(reply(0, "0011223344556677"));
    // The block starts as zeros and the reply starts with 00, so without this fill a partial write
    // would go unseen.
    std::memset(block, 0xEE, sizeof block);
    // The reply holds 8 bytes where a block needs 16.
    EXPECT_EQ(tovi_reader_read_block(reader, 4, block), TOVI_E_SHORT_REPLY);
    EXPECT_EQ(block[0], 0xEE);
    // More than a block: the block is delivered, and nothing past its 16 bytes is written.
    unsigned char guarded[20];
    // The reply is 18 bytes. Index 15 must take the last byte of the block, FF, and index 16,
    // where the extra 01 would land, must keep its fill.
    std::memset(guarded, 0xEE, sizeof guarded);
    peer.answer(reply(0, "00112233445566778899AABBCCDDEEFF0102"));
    EXPECT_EQ(tovi_reader_read_block(reader, 4, guarded), TOVI_OK);
    EXPECT_EQ(guarded[15], 0xFF);
    EXPECT_EQ(guarded[16], 0xEE);
}

// The caller who asks for the ATQA or the SAK is told when the reader sent none; one who
// does not ask is not.
TEST_F(HandleResults, OptionalOutputsAreShortOnlyWhenAskedFor) {
    unsigned char atqa[2] = {0xEE, 0xEE};
    unsigned char sak = 0xEE;
    peer.answer(reply(0));
    EXPECT_EQ(tovi_reader_request(reader, 0x26, nullptr), TOVI_OK);
    peer.answer(reply(0));
    EXPECT_EQ(tovi_reader_request(reader, 0x26, atqa), TOVI_E_SHORT_REPLY);
    peer.answer(reply(0, "04"));
    // One of the two ATQA bytes came. It is not handed over, as the next check shows.
    EXPECT_EQ(tovi_reader_request(reader, 0x26, atqa), TOVI_E_SHORT_REPLY);
    EXPECT_EQ(atqa[0], 0xEE);
    peer.answer(reply(0));
    EXPECT_EQ(tovi_reader_select(reader, serial, &sak), TOVI_E_SHORT_REPLY);
    EXPECT_EQ(sak, 0xEE);
    peer.answer(reply(0, "0400"));
    EXPECT_EQ(tovi_reader_request(reader, 0x26, atqa), TOVI_OK);
    EXPECT_EQ(atqa[0], 0x04);
    EXPECT_EQ(atqa[1], 0x00);
    peer.answer(reply(0, "88"));
    EXPECT_EQ(tovi_reader_select(reader, serial, &sak), TOVI_OK);
    EXPECT_EQ(sak, 0x88);
    // Of two tries, the ATQA is the one of the try that succeeded.
    peer.answer(reply(1, "FFFF"));
    peer.answer(reply(0, "0044"));
    EXPECT_EQ(tovi_reader_request(reader, 0x26, atqa), TOVI_OK);
    // The first try ended with status 1 and brought FFFF, the second succeeded with 0044. A value
    // kept from the first would show FF here.
    EXPECT_EQ(atqa[1], 0x44);
}

// For outputs with a capacity, the length is set on each path tested here: bytes stored on success
// or overflow, and 0 when the call fails.
TEST_F(HandleResults, OutputsWithARoomFillItAndSayWhenMoreCame) {
    unsigned char data[8];
    std::memset(data, 0xEE, sizeof data);
    // Not a length any call gives, so the first check proves that it was written.
    int length = -1;
    peer.answer(reply(0, "010203040506"));
    EXPECT_EQ(tovi_reader_read_eeprom(reader, 0x10, 6, data, 4, &length), TOVI_E_OVERFLOW);
    EXPECT_EQ(length, 4);
    // Compares five bytes: the four that fit and the fill just behind them.
    EXPECT_EQ(std::memcmp(data, "\x01\x02\x03\x04\xEE", 5), 0);
    peer.answer(reply(0, "0A0B"));
    EXPECT_EQ(tovi_reader_read_eeprom(reader, 0x10, 6, data, 8, &length), TOVI_OK);
    // Six bytes were asked for and two came. That is no error here, so a caller has to go by the
    // length.
    EXPECT_EQ(length, 2);
    peer.answer(reply(0x0D, "0A0B"));
    EXPECT_EQ(tovi_reader_read_eeprom(reader, 0x10, 6, data, 8, &length), 0x0D);
    // The reply did carry two bytes, but with a status other than 0 none are counted.
    EXPECT_EQ(length, 0);
    // A keypad entry ends at its first zero byte.
    peer.answer(reply(0, "3132330035"));
    EXPECT_EQ(tovi_reader_input_password(reader, data, 8, &length), TOVI_OK);
    // The reply is 31 32 33 00 35, so the entry is "123" and the 35 after the zero is dropped.
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(data, "123", 3), 0);
    peer.answer_silence();
    EXPECT_EQ(tovi_reader_input_password(reader, data, 8, &length), TOVI_E_NO_REPLY);
    // The 3 left by the call before must not survive a failure.
    EXPECT_EQ(length, 0);
}

// A plain function pointer is enough because the lambdas capture nothing. For the same reason
// their buffers are at namespace scope.
struct RangeCase {
    const char* name;
    int (*call)(tovi_reader* reader);
};

class HandleOutOfRange : public HandleResults, public ::testing::WithParamInterface<RangeCase> {};

// No low-byte rule: 256 is no sector 0 and -1 no mode 255; nothing goes out.
TEST_P(HandleOutOfRange, IsRefusedAndSendsNothing) {
    // The peer has no answer queued at this point, so a call that did send would not come back
    // with TOVI_E_RANGE.
    EXPECT_EQ(GetParam().call(reader), TOVI_E_RANGE);
    // A valid request follows as a marker. Frames arrive in order, so once it is there a frame
    // from the refused call would have been counted before it, and no time has to be spent waiting
    // for nothing.
    peer.answer(reply(0));
    EXPECT_EQ(tovi_reader_request(reader, 0x26, nullptr), TOVI_OK);
    ASSERT_TRUE(peer.wait_for_frames(1));
    EXPECT_EQ(peer.frames().size(), 1U);
}

// Real buffers, so that these calls cannot be refused for a null pointer and the range is what is
// tested.
const unsigned char kSix[6] = {};
const unsigned char kFour[4] = {};
unsigned char g_sixteen[16];
unsigned int g_value;
int g_step, g_length;

// Many of the values would be valid if cut to a byte: 257 would read block 1, 0x160 would be mode
// 0x60 and 0x105 block 5. Others lie one past the end, such as sector 16 and block 64. Block 7 is
// in range for a block but is the trailer of sector 1, where no value may be kept.
INSTANTIATE_TEST_SUITE_P(
    Arguments, HandleOutOfRange,
    ::testing::Values(
        RangeCase{"RequestMode256",
                  [](tovi_reader* r) { return tovi_reader_request(r, 256, nullptr); }},
        RangeCase{"RequestModeMinus1",
                  [](tovi_reader* r) { return tovi_reader_request(r, -1, nullptr); }},
        RangeCase{"LoadKeySector16",
                  [](tovi_reader* r) { return tovi_reader_load_key(r, 0x60, 16, kSix); }},
        RangeCase{"LoadKeySector256",
                  [](tovi_reader* r) { return tovi_reader_load_key_eeprom(r, 0x60, 256, kSix); }},
        RangeCase{"AuthenticateSectorMinus1",
                  [](tovi_reader* r) { return tovi_reader_authenticate(r, 0, kFour, -1); }},
        RangeCase{
            "AuthenticateMode0x160",
            [](tovi_reader* r) { return tovi_reader_authenticate_eeprom(r, 0x160, kFour, 1); }},
        RangeCase{"ReadBlock0",
                  [](tovi_reader* r) { return tovi_reader_read_block(r, 0, g_sixteen); }},
        RangeCase{"ReadBlock257",
                  [](tovi_reader* r) { return tovi_reader_read_block(r, 257, g_sixteen); }},
        RangeCase{"WriteBlock64",
                  [](tovi_reader* r) { return tovi_reader_write_block(r, 64, g_sixteen); }},
        RangeCase{"ReadEepromAddress0x80",
                  [](tovi_reader* r) {
                      // The highest EEPROM address is 0x7F. A count of 1 leaves the address as the
                      // one thing wrong.
                      return tovi_reader_read_eeprom(r, 0x80, 1, g_sixteen, 16, &g_length);
                  }},
        RangeCase{"ReadEepromCount256",
                  [](tovi_reader* r) {
                      // Cut to a byte, 256 would be a count of 0.
                      return tovi_reader_read_eeprom(r, 0, 256, g_sixteen, 16, &g_length);
                  }},
        RangeCase{"WriteEepromAddress0x30",
                  [](tovi_reader* r) { return tovi_reader_write_eeprom(r, 0x30, g_sixteen, 1); }},
        RangeCase{"WriteEepromCount27",
                  [](tovi_reader* r) { return tovi_reader_write_eeprom(r, 0x31, g_sixteen, 27); }},
        RangeCase{"InitValueTrailer",
                  [](tovi_reader* r) { return tovi_reader_init_value(r, 7, 1); }},
        RangeCase{"ReadValueBlock0x105",
                  [](tovi_reader* r) { return tovi_reader_read_value(r, 0x105, &g_value); }},
        RangeCase{"AddValueBlock0", [](tovi_reader* r) { return tovi_reader_add_value(r, 0, 1); }},
        RangeCase{"DecreaseValueBlock64",
                  [](tovi_reader* r) { return tovi_reader_decrease_value(r, 64, 1); }},
        RangeCase{"BuzzerParam256", [](tovi_reader* r) { return tovi_reader_buzzer(r, 256); }},
        RangeCase{"ChangeKeysSector16",
                  [](tovi_reader* r) {
                      // The sector is refused before the first frame, even though this call would
                      // take several exchanges.
                      return tovi_reader_change_keys(r, 0x60, 16, kSix, kSix, kSix, &g_step);
                  }},
        RangeCase{"ChangeAccessSector256",
                  [](tovi_reader* r) {
                      return tovi_reader_change_access(r, 0x60, 256, kSix, kFour, &g_step);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers the arguments that are wrong whatever the reader would say. As in the range tests, a
// valid request at the end shows that nothing went out before it.
TEST_F(HandleResults, NullPointersAndNegativeSizesAreArgumentErrors) {
    int length = 0;
    int step = -1;
    EXPECT_EQ(tovi_reader_request(nullptr, 0x26, nullptr), TOVI_E_ARGUMENT);
    EXPECT_EQ(tovi_reader_close(nullptr), TOVI_E_ARGUMENT);
    EXPECT_EQ(tovi_reader_set_trace(nullptr, nullptr, nullptr), TOVI_E_ARGUMENT);
    EXPECT_EQ(tovi_reader_open(peer.path().c_str(), 115200, nullptr), TOVI_E_ARGUMENT);
    // A copy, because a failing open sets its output to null and the fixture still needs its
    // reader.
    tovi_reader* other = reader;
    EXPECT_EQ(tovi_reader_open(nullptr, 115200, &other), TOVI_E_ARGUMENT);
    // The old pointer is cleared even though the path was refused before a port was tried.
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(tovi_reader_select(reader, nullptr, nullptr), TOVI_E_ARGUMENT);
    EXPECT_EQ(tovi_reader_read_block(reader, 4, nullptr), TOVI_E_ARGUMENT);
    EXPECT_EQ(tovi_reader_read_eeprom(reader, 0, 4, block, -1, &length), TOVI_E_ARGUMENT);
    EXPECT_EQ(tovi_reader_read_eeprom(reader, 0, 4, block, 4, nullptr), TOVI_E_ARGUMENT);
    EXPECT_EQ(tovi_reader_read_raw(reader, block, -1, 10, &length), TOVI_E_ARGUMENT);
    EXPECT_EQ(tovi_reader_write_raw(reader, nullptr, 4, 10, &length), TOVI_E_ARGUMENT);
    EXPECT_EQ(tovi_reader_change_keys(reader, 0x60, 1, nullptr, block, block, &step),
              TOVI_E_ARGUMENT);
    // No step had begun when the null key was refused, and the -1 from above was replaced.
    EXPECT_EQ(step, 0);
    peer.answer(reply(0));
    EXPECT_EQ(tovi_reader_request(reader, 0x26, nullptr), TOVI_OK);
    ASSERT_TRUE(peer.wait_for_frames(1));
    // The one frame is the request just made, so the refused calls above wrote none.
    EXPECT_EQ(peer.frames().size(), 1U);
}

// The result says what went wrong and the step says where, so the same result can be told apart at
// different steps.
TEST_F(HandleResults, ATrailerUpdateGivesTheStepAndItsOwnResult) {
    const unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    int step = -1;
    // Four steps succeed and the fifth reply carries status 3, which makes the authentication the
    // failing one.
    for (const auto& answer : {reply(0), reply(0), reply(0, "1A2B3C4D"), reply(0), reply(0x03)})
        peer.answer(answer);
    EXPECT_EQ(tovi_reader_change_keys(reader, 0x60, 1, key, key, key, &step), 0x03);
    EXPECT_EQ(step, TOVI_STEP_AUTH);
    // A trailer read of less than a block is never written back.
    for (const auto& answer :
         {reply(0), reply(0), reply(0, "1A2B3C4D"), reply(0), reply(0), reply(0, "FFFFFFFF")})
        peer.answer(answer);
    // The key array also stands in for the access bytes, which are the first four of its six.
    EXPECT_EQ(tovi_reader_change_access(reader, 0x60, 1, key, key, &step), TOVI_E_SHORT_REPLY);
    EXPECT_EQ(step, TOVI_STEP_READ);
    // Five frames from the first update and six from the second. A twelfth would be the trailer
    // write that must not happen.
    ASSERT_TRUE(peer.wait_for_frames(11));
    EXPECT_EQ(peer.frames().size(), 11U);
    EXPECT_EQ(tovi_reader_change_keys(reader, 0x60, 16, key, key, key, &step), TOVI_E_RANGE);
    // A sector out of range is charged to the first step, unlike a null pointer, which gives step
    // 0.
    EXPECT_EQ(step, TOVI_STEP_LOAD_KEY);
}

// Raw calls neither build nor check frames; the bytes pass through as given.
TEST_F(HandleResults, RawTransfersGoAsTheyAre) {
    // Includes a zero byte and a letter that is no hex digit, so treating the data as text or as a
    // frame would spoil it.
    const unsigned char out[] = {'6', '0', 'N', 0x00, 0x03};
    int length = -1;
    EXPECT_EQ(tovi_reader_write_raw(reader, out, 5, 20, &length), TOVI_OK);
    EXPECT_EQ(length, 5);
    peer.send_now("AB");
    // The read below waits 50 ms at most, so the bytes must have arrived before it starts.
    ASSERT_TRUE(peer.wait_readable(2));
    unsigned char in[4] = {};
    // Fewer bytes than asked for is a success, and the length tells how many came.
    EXPECT_EQ(tovi_reader_read_raw(reader, in, 4, 50, &length), TOVI_OK);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(std::memcmp(in, "AB", 2), 0);
    // Nothing at all within the wait is also a success, with a length of 0. TOVI_E_NO_REPLY
    // belongs to the calls that expect a frame.
    EXPECT_EQ(tovi_reader_read_raw(reader, in, 4, 10, &length), TOVI_OK);
    EXPECT_EQ(length, 0);
    // Built with an explicit length, since the fourth byte is zero and would end the string early.
    EXPECT_EQ(peer.received(), std::string(reinterpret_cast<const char*>(out), 5));
}

TEST_F(HandleResults, AFailingTransferIsAnIoErrorNotSilence) {
    // With the other end gone, the raw read fails in reading, while the anticollision already
    // fails in writing its request. That is why the two results differ.
    peer.hang_up();
    unsigned char in[4];
    int length = -1;
    EXPECT_EQ(tovi_reader_read_raw(reader, in, 4, 50, &length), TOVI_E_IO);
    EXPECT_EQ(tovi_reader_anticoll(reader, 0, serial), TOVI_E_SEND);
}

TEST(ResultText, NamesEveryResultAndTheVirtualReadersStatuses) {
    // Runs upwards from the lowest result to 0, so a gap in the numbering would show as "unknown
    // result".
    for (int result = TOVI_E_ACCESS_BITS; result <= TOVI_OK; ++result) {
        const std::string text = tovi_strerror(result);
        EXPECT_NE(text, "unknown result") << result;
        EXPECT_FALSE(text.empty());
    }
    EXPECT_STREQ(tovi_strerror(TOVI_OK), "ok");
    EXPECT_STREQ(tovi_strerror(TOVI_E_NO_REPLY), "no reply from the reader");
    EXPECT_STREQ(tovi_strerror(0x03), "reader status 0x03: authentication failed");
    // 0x11 must read as a status of the reader and not as the library's own missing reply.
    EXPECT_NE(std::string(tovi_strerror(0x11)).find("reader status"), std::string::npos);
    // A status is one byte, so 256 is the first number above the statuses.
    EXPECT_STREQ(tovi_strerror(256), "unknown result");
    EXPECT_STREQ(tovi_strerror(TOVI_E_ACCESS_BITS - 1), "unknown result");
}

// Every result tovi.h defines, read from the header at build time: a new TOVI_E_* without a text
// of its own fails here, wherever it is numbered.
TEST(ResultText, EveryResultInTheHeaderHasItsOwnText) {
    // Taken from a number that is neither a status nor a result, so the comparison follows the
    // library's wording.
    const std::string unknown = tovi_strerror(256);
    // Starts with the text of success, so an error that shares it is caught as well.
    std::set<std::string> texts{tovi_strerror(TOVI_OK)};
    for (const ResultCode& code : kHeaderResults) {
        const std::string text = tovi_strerror(code.value);
        EXPECT_LT(code.value, 0) << code.name;
        EXPECT_FALSE(text.empty()) << code.name;
        EXPECT_NE(text, unknown) << code.name;
        // A negative result must not be described as something the reader said.
        EXPECT_EQ(text.find("reader status"), std::string::npos) << code.name << ": " << text;
        // insert() reports false in its second member when the text is already there, so two
        // results with one text fail by name.
        EXPECT_TRUE(texts.insert(text).second) << code.name << " shares its text: " << text;
    }
    // One text for each entry of the header and one for TOVI_OK.
    EXPECT_EQ(texts.size(), std::size(kHeaderResults) + 1);
}

TEST(ResultText, BelowTheLowestResultInTheHeaderIsUnknown) {
    // The list holds the results this file names, so a header that lost them shows here.
    const auto listed = [](int value) {
        return std::any_of(std::begin(kHeaderResults), std::end(kHeaderResults),
                           [value](const ResultCode& code) { return code.value == value; });
    };
    EXPECT_TRUE(listed(TOVI_E_ARGUMENT));
    EXPECT_TRUE(listed(TOVI_E_NO_REPLY));
    EXPECT_TRUE(listed(TOVI_E_ACCESS_BITS));
    // Found by search, so a result added below the present lowest moves the boundary without a
    // change here.
    const int lowest =
        std::min_element(std::begin(kHeaderResults), std::end(kHeaderResults),
                         [](const ResultCode& a, const ResultCode& b) { return a.value < b.value; })
            ->value;
    EXPECT_STREQ(tovi_strerror(lowest - 1), tovi_strerror(256));
    // Pins the wording itself, since the comparison above would also hold if both texts changed
    // together.
    EXPECT_STREQ(tovi_strerror(lowest - 1), "unknown result");
}

// Ties three sources together: the number the library returns, the one in the header and the parts
// the build supplies. For parts 1, 2 and 3 the sum is 10000 + 200 + 3 = 10203, so minor and patch
// must stay below 100 to remain readable.
TEST(Version, IsTheHeadersAndTheBuildsVersion) {
    EXPECT_EQ(tovi_version(), TOVI_VERSION_NUMBER);
    EXPECT_EQ(TOVI_VERSION_NUMBER,
              10000 * TOVI_PROJECT_MAJOR + 100 * TOVI_PROJECT_MINOR + TOVI_PROJECT_PATCH);
}

}  // namespace
}  // namespace tovi::test

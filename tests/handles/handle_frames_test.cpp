// Every reader-handle function writes the same frames in the same order as its classic export,
// and reads the same replies: the classic call runs on one scripted peer, the handle call on
// another, each told the same answers.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "scripted_peer.h"
#include "tovi.h"

namespace tovi::test {
namespace {

// The classic exports take keys, serial numbers and blocks as hex text, the handle calls as bytes,
// so each constant here has a twin spelled out in the cases: kSerial is "1A2B3C4D", kAccess is
// "7F078800". Change one without the other and the two sides write different frames.
const unsigned char kSerial[4] = {0x1A, 0x2B, 0x3C, 0x4D};
const unsigned char kKey[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const unsigned char kKeyA[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const unsigned char kKeyB[6] = {0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
const unsigned char kAccess[4] = {0x7F, 0x07, 0x88, 0x00};
const unsigned char kBlock[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
const char* const kBlockHex = "00112233445566778899AABBCCDDEEFF";
// Value 100 in block 5, as the value layout keeps it.
const char* const kValueHex = "00000064FFFFFF9B0000006405FA05FA";
// Six bytes, four access bytes and six bytes make a whole 16-byte block. A shorter trailer reply
// would end the update before its write.
const char* const kTrailerHex = "000000000000FF078069FFFFFFFFFFFF";

// One operation in both forms, run against the same script. The number of answers also tells the
// test how many frames to wait for.
struct FrameCase {
    const char* name;
    std::function<int()> classic;
    std::function<int(tovi_reader*)> handle;
    std::vector<Answer> answers;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages instead
// of dumping the bytes of the struct.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

// The seven replies of a trailer update that succeeds, in the order the steps ask for them: the
// third carries the serial number, the fifth answers the authentication, the sixth is the trailer
// as read and the seventh acknowledges the write.
std::vector<Answer> road_answers(const std::string& block_reply) {
    return {reply(0), reply(0), reply(0, "1A2B3C4D"), reply(0), reply(0), reply(0, block_reply),
            reply(0)};
}

// Builds the table once for the instantiation below. Arguments often sit at the edge of their
// range, such as sector 15, block 63, or three EEPROM bytes from 0x7D, which end at 0x7F.
std::vector<FrameCase> frame_cases() {
    // Static, because the lambdas run long after this function has returned and, capturing
    // nothing, can still name them. Text buffers hold two digits a byte and a terminator: 9 for a
    // serial number, 33 for a block, 61 for 30 EEPROM bytes. Their contents are not compared.
    static char serial[9], block[33], eeprom[61], pin[31];
    static unsigned char bytes[64];
    static int length;
    static unsigned int value;
    return {
        {"Request",
         [] { return tovi_request_2(0x26); },
         [](tovi_reader* r) { return tovi_reader_request(r, 0x26, nullptr); },
         {reply(0)}},
        {"RequestTwice",
         [] { return tovi_request_2(0x52); },
         [](tovi_reader* r) { return tovi_reader_request(r, 0x52, nullptr); },
         {reply(1), reply(1)}},
        {"Anticoll",
         [] { return tovi_anticoll(0, serial); },
         [](tovi_reader* r) { return tovi_reader_anticoll(r, 0, bytes); },
         {reply(0, "1A2B3C4D")}},
        {"Select",
         [] { return tovi_select("1A2B3C4D"); },
         [](tovi_reader* r) { return tovi_reader_select(r, kSerial, nullptr); },
         {reply(0)}},
        {"LoadKey",
         [] { return tovi_load_key(0x60, 5, "A0A1A2A3A4A5"); },
         [](tovi_reader* r) { return tovi_reader_load_key(r, 0x60, 5, kKey); },
         {reply(0)}},
        {"LoadKeyEeprom",
         [] { return tovi_load_keyE2(0x61, 15, "A0A1A2A3A4A5"); },
         [](tovi_reader* r) { return tovi_reader_load_key_eeprom(r, 0x61, 15, kKey); },
         {reply(0)}},
        {"Authenticate",
         [] { return tovi_authentication(0x60, "1A2B3C4D", 5); },
         [](tovi_reader* r) { return tovi_reader_authenticate(r, 0x60, kSerial, 5); },
         {reply(0)}},
        {"AuthenticateEeprom",
         [] { return tovi_authenticationE2(0x01, "1A2B3C4D", 0); },
         [](tovi_reader* r) { return tovi_reader_authenticate_eeprom(r, 0x01, kSerial, 0); },
         {reply(0)}},
        {"ReadBlock",
         [] { return tovi_read(9, block); },
         [](tovi_reader* r) { return tovi_reader_read_block(r, 9, bytes); },
         {reply(0, kBlockHex)}},
        {"WriteBlock",
         [] { return tovi_write(63, kBlockHex); },
         [](tovi_reader* r) { return tovi_reader_write_block(r, 63, kBlock); },
         {reply(0)}},
        {"ReadEeprom",
         [] { return tovi_readE2(0x40, 8, eeprom); },
         [](tovi_reader* r) { return tovi_reader_read_eeprom(r, 0x40, 8, bytes, 64, &length); },
         {reply(0, "0102030405060708")}},
        {"WriteEeprom",
         [] { return tovi_writeE2(0x7D, 3, "AABBCC"); },
         [](tovi_reader* r) {
             // The handle call takes the data before the count, the classic one the count before
             // the text.
             const unsigned char data[3] = {0xAA, 0xBB, 0xCC};
             return tovi_reader_write_eeprom(r, 0x7D, data, 3);
         },
         {reply(0)}},
        {"InitValue",
         [] { return tovi_initValue(5, 100); },
         [](tovi_reader* r) { return tovi_reader_init_value(r, 5, 100); },
         {reply(0)}},
        {"ReadValue",
         [] { return tovi_readValue(5, &value); },
         [](tovi_reader* r) { return tovi_reader_read_value(r, 5, &value); },
         {reply(0, kValueHex)}},
        {"AddValue",
         [] { return tovi_addValue(5, 7); },
         [](tovi_reader* r) { return tovi_reader_add_value(r, 5, 7); },
         {reply(0, kValueHex), reply(0)}},
        {"DecreaseValue",
         [] { return tovi_decreaseValue(5, 100); },
         [](tovi_reader* r) { return tovi_reader_decrease_value(r, 5, 100); },
         {reply(0, kValueHex), reply(0)}},
        {"InputPassword",
         [] { return tovi_InputPassword(pin); },
         [](tovi_reader* r) { return tovi_reader_input_password(r, bytes, 30, &length); },
         {reply(0, "31323334")}},
        {"ReInputPassword",
         [] { return tovi_ReInputPassword(pin); },
         [](tovi_reader* r) { return tovi_reader_reinput_password(r, bytes, 30, &length); },
         {reply(0, "31323334")}},
        {"SoundOk",
         [] { return tovi_SoundPasswordOK(); },
         [](tovi_reader* r) { return tovi_reader_sound_password_ok(r); },
         {}},
        {"SoundError",
         [] { return tovi_SoundPasswordERR(); },
         [](tovi_reader* r) { return tovi_reader_sound_password_err(r); },
         {}},
        {"Buzzer",
         [] { return Buzzer(0x10); },
         [](tovi_reader* r) { return tovi_reader_buzzer(r, 0x10); },
         {}},
        {"Reset",
         [] { return tovi_Reset(); },
         [](tovi_reader* r) { return tovi_reader_reset(r); },
         {}},
        {"ChangeKeys",
         [] { return tovi_changecardkey(0x60, 2, "A0A1A2A3A4A5", "112233445566", "778899AABBCC"); },
         [](tovi_reader* r) {
             // The failing step is not asked for here, since the classic export has no such output
             // to compare.
             return tovi_reader_change_keys(r, 0x60, 2, kKey, kKeyA, kKeyB, nullptr);
         },
         road_answers(kTrailerHex)},
        {"ChangeAccess", [] { return tovi_ChangeCardControl(0x60, 2, "A0A1A2A3A4A5", "7F078800"); },
         [](tovi_reader* r) {
             return tovi_reader_change_access(r, 0x60, 2, kKey, kAccess, nullptr);
         },
         road_answers(kTrailerHex)},
        {"ChangeKeysStopsAtTheFailingStep",
         [] { return tovi_changecardkey(0x60, 2, "A0A1A2A3A4A5", "112233445566", "778899AABBCC"); },
         [](tovi_reader* r) {
             // Status 3 on the fifth reply stops the update at authentication, so the script needs
             // no answer for the trailer read or the write.
             return tovi_reader_change_keys(r, 0x60, 2, kKey, kKeyA, kKeyB, nullptr);
         },
         {reply(0), reply(0), reply(0, "1A2B3C4D"), reply(0), reply(3)}},
    };
}

// Holds one peer and one open reader for each side of the comparison.
class SameFrames : public ::testing::TestWithParam<FrameCase> {
  protected:
    // Runs before the peers are destroyed, so both ports are closed while their other ends still
    // exist. The reader is still null when an assertion ended the test before it was opened.
    void TearDown() override {
        CloseComm();
        if (reader != nullptr) tovi_reader_close(reader);
    }
    // Two peers, because a port admits one opener at a time and each side's frames have to be
    // recorded apart.
    ScriptedPeer classic_peer;
    ScriptedPeer handle_peer;
    tovi_reader* reader = nullptr;
};

// Opens both sides, queues the same answers on both peers, makes the two calls one after the other
// and then compares what was written.
TEST_P(SameFrames, AsTheClassicExport) {
    const FrameCase& c = GetParam();
    ASSERT_EQ(OpenComm(classic_peer.path().c_str(), 115200), TOVI_OPEN_OK);
    ASSERT_EQ(tovi_reader_open(handle_peer.path().c_str(), 115200, &reader), TOVI_OK);
    // The answers are queued before the calls, which block until their reply comes or the wait
    // runs out.
    for (const auto& answer : c.answers) {
        classic_peer.answer(answer);
        handle_peer.answer(answer);
    }
    const int classic = c.classic();
    const int handle = c.handle(reader);
    // Commands whose answer is never read write one frame; the others one per answer.
    const std::size_t expected = c.answers.empty() ? 1 : c.answers.size();
    // A command such as the buzzer returns without waiting for a reply, so its frame may not have
    // reached the peer yet. RequestTwice waits for 2 frames, ChangeKeys for 7, Buzzer for 1.
    ASSERT_TRUE(classic_peer.wait_for_frames(expected));
    ASSERT_TRUE(handle_peer.wait_for_frames(expected));
    const auto frames = classic_peer.frames();
    // Two empty lists would compare equal and prove nothing.
    EXPECT_FALSE(frames.empty());
    EXPECT_EQ(handle_peer.frames(), frames);
    // Where the classic call succeeds so does the handle's; a reader status is the same byte.
    if (classic == TOVI_OK || handle == TOVI_OK) {
        // The condition holds when either side succeeds, so a success on one side alone fails
        // here. When both fail the codes may differ, as the handles have their own negative
        // results.
        EXPECT_EQ(handle, classic);
    }
}

// The name becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(EveryOperation, SameFrames, ::testing::ValuesIn(frame_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovi::test

// What the commands return: range refusals before any traffic, 17 without a port, 18 with the
// buffer left alone, reader statuses passed on with their data, and the request's one retry.
#include <gtest/gtest.h>

#include "command_table.h"

namespace tovi::test {
namespace {

// ---- 33: refused before anything is written ----

struct Refusal {
    const char* name;
    // Receives the test's buffer; entries for commands without output ignore it. The lambdas
    // capture nothing, which is what lets them convert to a plain function pointer.
    int (*call)(char* out);
};

inline void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class Refusals : public CommandTest, public ::testing::WithParamInterface<Refusal> {};

// With the port closed, a command that looked at the port first would return 17, so 33 shows that
// the range check comes before it.
TEST_P(Refusals, GiveThirtyThreeWithNoPortOpen) {
    CloseComm();
    fill();
    EXPECT_EQ(GetParam().call(out), 33);
    EXPECT_TRUE(untouched_from(0));
}

TEST_P(Refusals, GiveThirtyThreeAndWriteNothing) {
    fill();
    EXPECT_EQ(GetParam().call(out), 33);
    EXPECT_TRUE(untouched_from(0));
    // With no frames to wait for, only the fence itself may be recorded: a refused command that
    // had written anything would leave bytes in front of it.
    EXPECT_EQ(received_before_fence(0), "");
}

// The range checks go by the low byte of an argument, not the whole int. Sector 0x110 is refused
// as 16, block 256 as 0, address 0x130 as 0x30 and -1 as 255, while command_cases() has sector 261
// accepted as 5. The count limit follows from the frame: 11 + 2 x 26 = 63 characters fit, 11 + 2 x
// 27 = 65 do not, and 0x11B is refused because its low byte is 27.
INSTANTIATE_TEST_SUITE_P(
    RangeEdges, Refusals,
    ::testing::Values(
        Refusal{"LoadKeySector16", [](char*) { return tovi_load_key(0, 16, "FFFFFFFFFFFF"); }},
        Refusal{"LoadKeySectorMinus1", [](char*) { return tovi_load_key(0, -1, "FFFFFFFFFFFF"); }},
        Refusal{"LoadKeySector272", [](char*) { return tovi_load_key(0, 0x110, "FFFFFFFFFFFF"); }},
        Refusal{"LoadKeyE2Sector16", [](char*) { return tovi_load_keyE2(0, 16, "FFFFFFFFFFFF"); }},
        Refusal{"AuthenticationSector16",
                [](char*) { return tovi_authentication(0, "1A2B3C4D", 16); }},
        Refusal{"AuthenticationSectorMinus1",
                [](char*) { return tovi_authentication(0, "1A2B3C4D", -1); }},
        Refusal{"AuthenticationE2Sector16",
                [](char*) { return tovi_authenticationE2(0, "1A2B3C4D", 16); }},
        Refusal{"ReadBlock0", [](char* out) { return tovi_read(0, out); }},
        Refusal{"ReadBlock64", [](char* out) { return tovi_read(64, out); }},
        Refusal{"ReadBlock256", [](char* out) { return tovi_read(256, out); }},
        Refusal{"ReadBlockMinus1", [](char* out) { return tovi_read(-1, out); }},
        Refusal{"WriteBlock0", [](char*) { return tovi_write(0, block_text('0').c_str()); }},
        Refusal{"WriteBlock64", [](char*) { return tovi_write(64, block_text('0').c_str()); }},
        Refusal{"WriteBlock256", [](char*) { return tovi_write(256, block_text('0').c_str()); }},
        Refusal{"ReadE2Address80", [](char* out) { return tovi_readE2(0x80, 1, out); }},
        Refusal{"ReadE2AddressFF", [](char* out) { return tovi_readE2(0xFF, 1, out); }},
        Refusal{"ReadE2AddressMinus1", [](char* out) { return tovi_readE2(-1, 1, out); }},
        Refusal{"WriteE2Address30", [](char*) { return tovi_writeE2(0x30, 1, "AB"); }},
        Refusal{"WriteE2Address0", [](char*) { return tovi_writeE2(0, 1, "AB"); }},
        Refusal{"WriteE2Address7E", [](char*) { return tovi_writeE2(0x7E, 1, "AB"); }},
        Refusal{"WriteE2AddressFF", [](char*) { return tovi_writeE2(0xFF, 1, "AB"); }},
        Refusal{"WriteE2Address130", [](char*) { return tovi_writeE2(0x130, 1, "AB"); }},
        // A count whose text would not fit the 63-character frame.
        Refusal{"WriteE2Count27",
                [](char*) { return tovi_writeE2(0x40, 27, std::string(54, '1').c_str()); }},
        Refusal{"WriteE2Count11B",
                [](char*) { return tovi_writeE2(0x40, 0x11B, std::string(54, '1').c_str()); }},
        Refusal{"WriteE2CountMinus1", [](char*) { return tovi_writeE2(0x40, -1, "AB"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- 17 without a port; 18 or the write's 0 from a silent reader ----

class EveryCommand : public CommandTest, public ::testing::WithParamInterface<CommandCase> {};

// The table holds valid arguments, so no range refusal can get in ahead of the 17 for the closed
// port.
TEST_P(EveryCommand, GivesSeventeenWithNoPortAndLeavesTheBuffer) {
    CloseComm();
    fill();
    EXPECT_EQ(GetParam().call(out), 17);
    EXPECT_TRUE(untouched_from(0));
}

TEST_P(EveryCommand, FacingSilenceGivesEighteenOrReturnsOnceWritten) {
    fill();
    // The commands that read no reply never wait for one: silence is their success.
    EXPECT_EQ(GetParam().call(out), GetParam().reads_reply ? 18 : 0);
    // Holds for the 18 too: a command that gets no reply must not even store a terminator in the
    // caller's buffer.
    EXPECT_TRUE(untouched_from(0));
    // A command that reads no reply can return before the peer has taken in its frame, so the test
    // has to wait for it rather than look at once.
    EXPECT_TRUE(peer.wait_for_frames(1));
}

INSTANTIATE_TEST_SUITE_P(AllCommands, EveryCommand, ::testing::ValuesIn(command_cases()),
                         case_name);

TEST_F(CommandTest, CommandsWithoutReplyIgnoreWhatTheReaderSends) {
    // A non-zero status with data, so that a Buzzer that did read the reply would return 5 instead
    // of TOVI_OK.
    peer.answer(reply(0x05, "0102"));
    EXPECT_EQ(Buzzer(3), TOVI_OK);
    EXPECT_TRUE(peer.wait_for_frames(1));
    // The stale reply has to be out before the next command starts; arriving after that command's
    // purge, it could be taken for its answer.
    EXPECT_TRUE(peer.wait_idle());
    peer.answer(reply(0x06));
    EXPECT_EQ(tovi_SoundPasswordOK(), TOVI_OK);
    // The count runs from the start of the test, so the second command is awaited as frame 2.
    EXPECT_TRUE(peer.wait_for_frames(2));
    EXPECT_TRUE(peer.wait_idle());
    // The unread replies are purged: the next command sees its own answer only.
    peer.answer(reply(0, "1A2B3C4D"));
    fill();
    // Had an earlier reply survived, this call would return 5 or 6 and not the serial number.
    EXPECT_EQ(tovi_anticoll(0, out), TOVI_OK);
    EXPECT_STREQ(out, "1A2B3C4D");
}

// ---- Reader statuses and data ----

struct Delivery {
    const char* name;
    int (*call)(char* out);
    // Data part of the reply as hex text, two characters per byte.
    std::string reply_data;
    // Expected back unchanged as the result of the call, so 0x2A in the reply means a return value
    // of 42.
    std::uint8_t status;
    // An empty string is not the same as nullptr: it demands a terminator at out[0], whereas
    // nullptr demands that the buffer stays as filled.
    const char* delivered;  // nullptr for a command whose data is dropped
};

inline void PrintTo(const Delivery& c, std::ostream* os) {
    *os << c.name;
}

class Deliveries : public CommandTest, public ::testing::WithParamInterface<Delivery> {};

TEST_P(Deliveries, PassTheStatusOnWithTheData) {
    const Delivery& c = GetParam();
    peer.answer(reply(c.status, c.reply_data));
    fill();
    EXPECT_EQ(c.call(out), c.status);
    if (c.delivered != nullptr) {
        EXPECT_STREQ(out, c.delivered);
        // The + 1 leaves room for the terminator: "1A2B" takes offsets 0 to 4, and from offset 5
        // on the filling must be intact.
        EXPECT_TRUE(untouched_from(std::strlen(c.delivered) + 1));
    } else {
        EXPECT_TRUE(untouched_from(0));
    }
}

// Serial numbers, blocks and EEPROM data stay hex text, put into upper case; the keypad commands
// turn each pair into one character, so "31323334" arrives as "1234". In KeypadStopsAtZeroByte the
// pairs are '1', 0 and '2': the text ends after "1", and the check from offset 2 on shows that the
// '2' was not stored behind the terminator. A non-zero status does not hold back the data that
// came with it.
INSTANTIATE_TEST_SUITE_P(
    Replies, Deliveries,
    ::testing::Values(
        Delivery{"SerialNumber", [](char* out) { return tovi_anticoll(0, out); }, "1A2B3C4D", 0,
                 "1A2B3C4D"},
        Delivery{"SerialLowerCaseComesUpper", [](char* out) { return tovi_anticoll(0, out); },
                 "deadbeef", 0, "DEADBEEF"},
        Delivery{"AnticollStatusWithData", [](char* out) { return tovi_anticoll(0, out); }, "1A2B",
                 0x2A, "1A2B"},
        Delivery{"AnticollStatusEmpty", [](char* out) { return tovi_anticoll(0, out); }, "", 0x05,
                 ""},
        Delivery{"Block", [](char* out) { return tovi_read(4, out); },
                 "00112233445566778899aabbccddeeff", 0, "00112233445566778899AABBCCDDEEFF"},
        Delivery{"ReadStatusEmpty", [](char* out) { return tovi_read(4, out); }, "", 0x04, ""},
        // A reader status that equals a library code reaches the host unchanged.
        Delivery{"ReadStatusEighteen", [](char* out) { return tovi_read(4, out); }, "AB", 18, "AB"},
        Delivery{"Eeprom", [](char* out) { return tovi_readE2(0x10, 8, out); }, "0102030405060708",
                 0, "0102030405060708"},
        Delivery{"EepromStatusWithData", [](char* out) { return tovi_readE2(0x10, 1, out); }, "FF",
                 0x0C, "FF"},
        Delivery{"KeypadRaw", [](char* out) { return tovi_InputPassword(out); }, "31323334", 0,
                 "1234"},
        Delivery{"KeypadThreeKeys", [](char* out) { return tovi_InputPassword(out); }, "313233", 0,
                 "123"},
        Delivery{"KeypadStopsAtZeroByte", [](char* out) { return tovi_InputPassword(out); },
                 "310032", 0, "1"},
        Delivery{"ReEntryRaw", [](char* out) { return tovi_ReInputPassword(out); }, "2A3923", 0,
                 "*9#"},
        Delivery{"KeypadStatusEmpty", [](char* out) { return tovi_ReInputPassword(out); }, "", 0x07,
                 ""},
        Delivery{"SelectStatus", [](char*) { return tovi_select("1A2B3C4D"); }, "08", 0x21,
                 nullptr},
        Delivery{"LoadKeyStatus", [](char*) { return tovi_load_key(0, 1, "FFFFFFFFFFFF"); }, "",
                 0x0A, nullptr},
        Delivery{"LoadKeyE2Status", [](char*) { return tovi_load_keyE2(0, 1, "FFFFFFFFFFFF"); }, "",
                 0xFF, nullptr},
        Delivery{"AuthenticationStatus",
                 [](char*) { return tovi_authentication(0, "1A2B3C4D", 1); }, "", 0x0B, nullptr},
        Delivery{"AuthenticationE2Status",
                 [](char*) { return tovi_authenticationE2(0, "1A2B3C4D", 1); }, "", 0x11, nullptr},
        Delivery{"WriteStatus", [](char*) { return tovi_write(4, block_text('0').c_str()); }, "",
                 0x0F, nullptr},
        Delivery{"WriteDropsData", [](char*) { return tovi_write(4, block_text('0').c_str()); },
                 std::string(60, '9'), 0, nullptr},
        Delivery{"WriteE2Status", [](char*) { return tovi_writeE2(0x40, 1, "AB"); }, "", 0x03,
                 nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The request, tried at most twice ----

struct Tries {
    const char* name;
    // An empty Answer stands for silence on that one frame, which lets a case stay silent first
    // and reply to the retry.
    std::vector<Answer> answers;  // one per request frame; none left means silence
    int result;
    // Frames the request must write: 1 when the first try succeeds, 2 otherwise.
    std::size_t frames;
};

inline void PrintTo(const Tries& c, std::ostream* os) {
    *os << c.name;
}

class RequestTries : public CommandTest, public ::testing::WithParamInterface<Tries> {};

TEST_P(RequestTries, StopOnSuccessAndReturnTheSecondResult) {
    // Queued before the call, in the order of the tries, because both tries happen inside the one
    // call below.
    for (const Answer& answer : GetParam().answers) peer.answer(answer);
    EXPECT_EQ(tovi_request_2(0x26), GetParam().result);
    std::string expected;
    // The retry must repeat the same frame, so the expected bytes are that frame once per try,
    // with nothing between.
    for (std::size_t i = 0; i < GetParam().frames; ++i) expected += frame("41 01 26");
    EXPECT_EQ(received_before_fence(GetParam().frames), expected);
}

// FirstSucceeds queues a second answer on purpose: a needless retry would return 9 instead of 0.
// BothRefused uses two different statuses, 5 then 9, so the result tells which try it came from.
// StatusThenSilence returns 18 and not the 0x11, or 17, of the first try: the first result is
// dropped even when the second try gets no reply.
INSTANTIATE_TEST_SUITE_P(Answers, RequestTries,
                         ::testing::Values(Tries{"FirstSucceeds", {reply(0), reply(0x09)}, 0, 1},
                                           Tries{"SecondSucceeds", {reply(0x05), reply(0)}, 0, 2},
                                           Tries{"BothRefused", {reply(0x05), reply(0x09)}, 9, 2},
                                           Tries{"SilenceThenStatus", {{}, reply(0x0A)}, 10, 2},
                                           Tries{"StatusThenSilence", {reply(0x11)}, 18, 2},
                                           Tries{
                                               "SilenceThenSuccess", {{}, reply(0, "0400")}, 0, 2},
                                           Tries{"BothSilent", {}, 18, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovi::test

// Every command writes exactly its request frame, byte for byte, and nothing else.
#include <gtest/gtest.h>

#include "command_table.h"

namespace tovi::test {
namespace {

class RequestFrames : public CommandTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(RequestFrames, AreWrittenExactlyAndOnce) {
    const CommandCase& command = GetParam();
    // Status 0 matters for tovi_request_2, which tries again after a refusal and would then put a
    // second frame in the recording.
    peer.answer(reply(0));
    fill();
    EXPECT_EQ(command.call(out), TOVI_OK);
    // The whole recording is compared, not searched, so a stray byte or a repeated frame ahead of
    // the fence fails the test.
    EXPECT_EQ(received_before_fence(1), frame(command.body));
}

INSTANTIATE_TEST_SUITE_P(AllCommands, RequestFrames, ::testing::ValuesIn(command_cases()),
                         case_name);

// The worked examples, with their length on the wire.
struct WireLength {
    const char* name;
    int (*call)(char* out);
    // Characters on the wire: the "60" prefix, the body and one ETX. Request is 2 + 6 + 1 = 9,
    // Reset is 2 + 4 + 1 = 7.
    std::size_t bytes;
};

// GoogleTest calls this when it prints a parameter; without it a failure would show the raw bytes
// of the struct.
inline void PrintTo(const WireLength& c, std::ostream* os) {
    *os << c.name;
}

class WireLengths : public CommandTest, public ::testing::WithParamInterface<WireLength> {};

TEST_P(WireLengths, MatchTheFrameLayout) {
    peer.answer(reply(0));
    fill();
    EXPECT_EQ(GetParam().call(out), TOVI_OK);
    EXPECT_EQ(received_before_fence(1).size(), GetParam().bytes);
}

// The lengths are literals, not derived from frame(). WriteE2 has a count of 4, so 8 of the 10
// characters given go out: 2 + 8 + 8 + 1 = 19, written as 11 + 8. The longest count, 26, gives 11
// + 52 = 63.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, WireLengths,
    ::testing::Values(
        WireLength{"Request", [](char*) { return tovi_request_2(0x26); }, 9},
        WireLength{"Anticoll", [](char* out) { return tovi_anticoll(0, out); }, 17},
        WireLength{"Select", [](char*) { return tovi_select("1A2B3C4D"); }, 15},
        WireLength{"LoadKey", [](char*) { return tovi_load_key(0, 3, "FFFFFFFFFFFF"); }, 23},
        WireLength{"LoadKeyE2", [](char*) { return tovi_load_keyE2(0, 3, "FFFFFFFFFFFF"); }, 23},
        WireLength{"Authentication", [](char*) { return tovi_authentication(0, "1A2B3C4D", 2); },
                   21},
        WireLength{"AuthenticationE2",
                   [](char*) { return tovi_authenticationE2(0, "1A2B3C4D", 2); }, 21},
        WireLength{"Read", [](char* out) { return tovi_read(5, out); }, 9},
        WireLength{"Write", [](char*) { return tovi_write(63, block_text('0').c_str()); }, 41},
        WireLength{"ReadE2", [](char* out) { return tovi_readE2(0x2A, 8, out); }, 11},
        WireLength{"WriteE2", [](char*) { return tovi_writeE2(0x31, 4, "0102030405"); }, 11 + 8},
        WireLength{"WriteE2Longest",
                   [](char*) { return tovi_writeE2(0x31, 26, std::string(52, '1').c_str()); }, 63},
        WireLength{"InputPassword", [](char* out) { return tovi_InputPassword(out); }, 9},
        WireLength{"Buzzer", [](char*) { return Buzzer(0x1E); }, 9},
        WireLength{"Reset", [](char*) { return tovi_Reset(); }, 7}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovi::test

// No reply, however broken or hostile, makes a command write past the room the caller gives:
// canary bytes after the documented size stay as they were.
#include <gtest/gtest.h>

#include <tuple>

#include "command_table.h"

namespace tovi::test {
namespace {

using namespace std::chrono_literals;

struct Hostile {
    const char* name;
    Answer answer;
    int result;  // what every command that reads a reply returns for it
};

inline void PrintTo(const Hostile& c, std::ostream* os) {
    *os << c.name;
}

std::string pairs(const char* pair, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += pair;
    return text;
}

const std::vector<Hostile>& hostile_replies() {
    static const std::vector<Hostile> replies = {
        {"ThirtyDataBytes", reply(0, pairs("41", 30)), TOVI_OK},
        {"ThirtyBytesWithStatus", reply(0x05, pairs("7A", 30)), 5},
        {"NeverEnding", {Step{0ms, "60001E" + pairs("42", 200)}}, TOVI_OK},
        {"LenBeyondData", {Step{0ms, "6000FF" + pairs("43", 29) + "\x03"}}, TOVI_ERR_REPLY},
        {"CutMidway", {Step{0ms, "60001E4444"}}, TOVI_ERR_REPLY},
        {"PrefixOnly", {Step{0ms, "60"}}, TOVI_ERR_REPLY},
    };
    return replies;
}

std::vector<CommandCase> commands_reading_a_reply() {
    std::vector<CommandCase> reading;
    for (const CommandCase& command : command_cases()) {
        if (command.reads_reply) reading.push_back(command);
    }
    return reading;
}

class HostileReader : public CommandTest,
                      public ::testing::WithParamInterface<std::tuple<CommandCase, Hostile>> {};

TEST_P(HostileReader, NeverWritesPastTheRoom) {
    const auto& [command, hostile] = GetParam();
    // Twice, so that the request's second try meets the same reader.
    peer.answer(hostile.answer);
    peer.answer(hostile.answer);
    fill();
    EXPECT_EQ(command.call(out), hostile.result);
    // Commands without an output buffer drop the data in their own scratch room, which the
    // sanitizer builds watch; the caller's buffer is not theirs to touch at all.
    EXPECT_TRUE(untouched_from(static_cast<std::size_t>(command.room)));
    if (command.room > 0 && hostile.result != 18) {
        EXPECT_LT(std::strlen(out), static_cast<std::size_t>(command.room));
    }
}

INSTANTIATE_TEST_SUITE_P(AllCommands, HostileReader,
                         ::testing::Combine(::testing::ValuesIn(commands_reading_a_reply()),
                                            ::testing::ValuesIn(hostile_replies())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// The room is filled, not merely respected: the longest reply fills each buffer exactly.
struct Fill {
    const char* name;
    int (*call)(char* out);
    std::string expected;
};

inline void PrintTo(const Fill& c, std::ostream* os) {
    *os << c.name;
}

class FullReplies : public CommandTest, public ::testing::WithParamInterface<Fill> {};

TEST_P(FullReplies, FillTheRoomExactly) {
    peer.answer(reply(0, pairs("41", 30)));
    fill();
    EXPECT_EQ(GetParam().call(out), TOVI_OK);
    EXPECT_EQ(std::string(out), GetParam().expected);
    EXPECT_TRUE(untouched_from(GetParam().expected.size() + 1));
}

INSTANTIATE_TEST_SUITE_P(
    LenThirty, FullReplies,
    ::testing::Values(
        Fill{"SerialNumber", [](char* out) { return tovi_anticoll(0, out); }, pairs("41", 4)},
        Fill{"Block", [](char* out) { return tovi_read(4, out); }, pairs("41", 16)},
        Fill{"Eeprom", [](char* out) { return tovi_readE2(0x40, 30, out); }, pairs("41", 30)},
        Fill{"Keypad", [](char* out) { return tovi_InputPassword(out); }, std::string(30, 'A')}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovi::test

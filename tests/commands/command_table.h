// Every reader command with valid arguments, as a table: the exact request frame it must
// write, whether it reads a reply, and the room of its output buffer (0 when it has none).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "scripted_peer.h"
#include "tovi.h"

namespace tovi::test {

struct CommandCase {
    const char* name;
    int (*call)(char* out);
    std::string body;  // the request frame between "60" and ETX; blanks only for reading
    bool reads_reply;
    int room;  // bytes of output the caller provides
};

inline void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

inline std::string block_text(char first) {
    std::string text;
    for (int i = 0; i < 32; ++i) text += static_cast<char>(first + i % 6);
    return text;
}

inline const std::vector<CommandCase>& command_cases() {
    static const std::vector<CommandCase> cases = {
        // Request, with the low byte of the mode.
        {"RequestIdle", [](char*) { return tovi_request_2(0x26); }, "41 01 26", true, 0},
        {"RequestAll", [](char*) { return tovi_request_2(0x52); }, "41 01 52", true, 0},
        {"RequestMode256", [](char*) { return tovi_request_2(256); }, "41 01 00", true, 0},
        {"RequestModeMinus1", [](char*) { return tovi_request_2(-1); }, "41 01 FF", true, 0},
        {"RequestMode1FF", [](char*) { return tovi_request_2(0x1FF); }, "41 01 FF", true, 0},
        // Anticollision.
        {"Anticoll", [](char* out) { return tovi_anticoll(0, out); }, "42 05 00 00000000", true, 9},
        {"AnticollMode261", [](char* out) { return tovi_anticoll(261, out); }, "42 05 05 00000000",
         true, 9},
        // Select: the serial number text as given, cut to 8 characters.
        {"Select", [](char*) { return tovi_select("1A2B3C4D"); }, "43 04 1A2B3C4D", true, 0},
        {"SelectKeepsCase", [](char*) { return tovi_select("1a2B3c4D"); }, "43 04 1a2B3c4D", true,
         0},
        {"SelectCutsAtEight", [](char*) { return tovi_select("1A2B3C4D5E"); }, "43 04 1A2B3C4D",
         true, 0},
        {"SelectShortText", [](char*) { return tovi_select("1A2B"); }, "43 04 1A2B", true, 0},
        // Key loads, into RAM and into the EEPROM store.
        {"LoadKey", [](char*) { return tovi_load_key(0, 1, "FFFFFFFFFFFF"); },
         "4C 08 00 01 FFFFFFFFFFFF", true, 0},
        {"LoadKeySector0", [](char*) { return tovi_load_key(0x60, 0, "A0A1A2A3A4A5"); },
         "4C 08 60 00 A0A1A2A3A4A5", true, 0},
        {"LoadKeySector15", [](char*) { return tovi_load_key(1, 15, "a0a1a2a3a4a5"); },
         "4C 08 01 0F a0a1a2a3a4a5", true, 0},
        {"LoadKeySector261", [](char*) { return tovi_load_key(257, 261, "FFFFFFFFFFFF"); },
         "4C 08 01 05 FFFFFFFFFFFF", true, 0},
        {"LoadKeyCutsAtTwelve", [](char*) { return tovi_load_key(0, 2, "0123456789ABCDEF"); },
         "4C 08 00 02 0123456789AB", true, 0},
        {"LoadKeyShortText", [](char*) { return tovi_load_key(0, 2, "0123"); }, "4C 08 00 02 0123",
         true, 0},
        {"LoadKeyE2", [](char*) { return tovi_load_keyE2(0, 15, "FFFFFFFFFFFF"); },
         "52 08 00 0F FFFFFFFFFFFF", true, 0},
        {"LoadKeyE2Sector261", [](char*) { return tovi_load_keyE2(0x1FF, 261, "b0b1b2b3b4b5b6"); },
         "52 08 FF 05 b0b1b2b3b4b5", true, 0},
        // Authentication: sector and trailer block after the serial number text.
        {"Authentication", [](char*) { return tovi_authentication(0, "1A2B3C4D", 2); },
         "44 07 00 1A2B3C4D 02 0B", true, 0},
        {"AuthenticationSector0", [](char*) { return tovi_authentication(0, "1A2B3C4D", 0); },
         "44 07 00 1A2B3C4D 00 03", true, 0},
        {"AuthenticationSector15", [](char*) { return tovi_authentication(4, "1a2b3c4d", 15); },
         "44 07 04 1a2b3c4d 0F 3F", true, 0},
        {"AuthenticationSector261", [](char*) { return tovi_authentication(0, "1A2B3C4D99", 261); },
         "44 07 00 1A2B3C4D 05 17", true, 0},
        {"AuthenticationShortSerial", [](char*) { return tovi_authentication(0, "1A2B", 1); },
         "44 07 00 1A2B 01 07", true, 0},
        {"AuthenticationE2", [](char*) { return tovi_authenticationE2(0, "1A2B3C4D", 2); },
         "53 07 00 1A2B3C4D 02 0B", true, 0},
        {"AuthenticationE2Sector15", [](char*) { return tovi_authenticationE2(1, "1A2B3C4D", 15); },
         "53 07 01 1A2B3C4D 0F 3F", true, 0},
        // Block read and write: 1 to 63, trailers included.
        {"ReadBlock5", [](char* out) { return tovi_read(5, out); }, "46 01 05", true, 33},
        {"ReadBlock1", [](char* out) { return tovi_read(1, out); }, "46 01 01", true, 33},
        {"ReadTrailer3", [](char* out) { return tovi_read(3, out); }, "46 01 03", true, 33},
        {"ReadBlock63", [](char* out) { return tovi_read(63, out); }, "46 01 3F", true, 33},
        {"ReadBlock257", [](char* out) { return tovi_read(257, out); }, "46 01 01", true, 33},
        {"WriteBlock63", [](char*) { return tovi_write(63, block_text('A').c_str()); },
         "47 11 3F " + block_text('A'), true, 0},
        {"WriteBlock1", [](char*) { return tovi_write(1, block_text('0').c_str()); },
         "47 11 01 " + block_text('0'), true, 0},
        {"WriteBlock261", [](char*) { return tovi_write(261, block_text('0').c_str()); },
         "47 11 05 " + block_text('0'), true, 0},
        {"WriteKeepsCase", [](char*) { return tovi_write(4, block_text('a').c_str()); },
         "47 11 04 " + block_text('a'), true, 0},
        {"WriteCutsAt32",
         [](char*) { return tovi_write(4, (block_text('0') + "ABCDEFGH").c_str()); },
         "47 11 04 " + block_text('0'), true, 0},
        {"WriteShortTextKeepsLen",
         [](char*) { return tovi_write(4, block_text('0').substr(0, 30).c_str()); },
         "47 11 04 " + block_text('0').substr(0, 30), true, 0},
        // EEPROM read: 0x00 to 0x7F; the count goes out as given.
        {"ReadE2", [](char* out) { return tovi_readE2(0x2A, 8, out); }, "50 02 2A 08", true, 61},
        {"ReadE2Address0", [](char* out) { return tovi_readE2(0, 0x1FF, out); }, "50 02 00 FF",
         true, 61},
        {"ReadE2Address7F", [](char* out) { return tovi_readE2(0x7F, 1, out); }, "50 02 7F 01",
         true, 61},
        {"ReadE2Address105", [](char* out) { return tovi_readE2(0x105, 3, out); }, "50 02 05 03",
         true, 61},
        // EEPROM write: 0x31 to 0x7D; `count` data bytes, 2 x count characters, LEN count + 2.
        {"WriteE2Empty", [](char*) { return tovi_writeE2(0x31, 0, ""); }, "51 02 31 00", true, 0},
        {"WriteE2CountZeroSendsNoText", [](char*) { return tovi_writeE2(0x40, 0, "ABCD"); },
         "51 02 40 00", true, 0},
        {"WriteE2KeepsCase", [](char*) { return tovi_writeE2(0x7D, 2, "abCD"); },
         "51 04 7D 02 abCD", true, 0},
        {"WriteE2CutsToCount", [](char*) { return tovi_writeE2(0x40, 2, "A1B2C3D4"); },
         "51 04 40 02 A1B2", true, 0},
        {"WriteE2ShortTextKeepsLen", [](char*) { return tovi_writeE2(0x40, 3, "AB"); },
         "51 05 40 03 AB", true, 0},
        {"WriteE2LowBytes", [](char*) { return tovi_writeE2(0x140, 0x101, "AB"); },
         "51 03 40 01 AB", true, 0},
        {"WriteE2Longest",
         [](char*) { return tovi_writeE2(0x50, 26, std::string(60, 'E').c_str()); },
         "51 1C 50 1A " + std::string(52, 'E'), true, 0},
        // Keypad entries and sounds; the error sound is 03, the OK sound 04.
        {"InputPassword", [](char* out) { return tovi_InputPassword(out); }, "4A 01 01", true, 31},
        {"ReInputPassword", [](char* out) { return tovi_ReInputPassword(out); }, "4A 01 02", true,
         31},
        {"SoundPasswordERR", [](char*) { return tovi_SoundPasswordERR(); }, "4A 01 03", false, 0},
        {"SoundPasswordOK", [](char*) { return tovi_SoundPasswordOK(); }, "4A 01 04", false, 0},
        // Buzzer and reset.
        {"Buzzer", [](char*) { return Buzzer(0x1E); }, "55 01 1E", false, 0},
        {"Buzzer1FF", [](char*) { return Buzzer(0x1FF); }, "55 01 FF", false, 0},
        {"BuzzerMinus1", [](char*) { return Buzzer(-1); }, "55 01 FF", false, 0},
        {"Reset", [](char*) { return tovi_Reset(); }, "4E 00", false, 0},
    };
    return cases;
}

inline std::string case_name(const ::testing::TestParamInfo<CommandCase>& info) {
    return info.param.name;
}

// The library opened on a scripted peer, and a caller's buffer filled with '#' to show what
// the library wrote.
class CommandTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(OpenComm(peer.path().c_str(), 115200), TOVI_OPEN_OK); }
    void TearDown() override { CloseComm(); }

    // Every byte written so far, checked to be all: once `frames` request frames have come,
    // a reset frame goes out behind them, and whatever the library wrote before it the peer
    // has then recorded. (The wait comes first because on a pseudo-terminal the purge before
    // a request can discard bytes of the previous frame that the peer has not read yet.)
    std::string received_before_fence(std::size_t frames) {
        EXPECT_TRUE(peer.wait_for_frames(frames));
        EXPECT_EQ(tovi_Reset(), TOVI_OK);
        EXPECT_TRUE(peer.wait_for_frames(frames + 1));
        std::string bytes = peer.received();
        const std::string fence = frame("4E 00");
        const std::size_t cut = bytes.size() - std::min(bytes.size(), fence.size());
        EXPECT_EQ(bytes.substr(cut), fence);
        bytes.resize(cut);
        return bytes;
    }

    // The room a call may write in; a NUL stays behind it, so that a failure message that
    // prints `out` as text stops there instead of reading past the buffer.
    static constexpr std::size_t kRoom = 128;
    void fill() {
        std::memset(out, '#', kRoom);
        out[kRoom] = '\0';
    }
    bool untouched_from(std::size_t first) const {
        for (std::size_t i = first; i < kRoom; ++i) {
            if (out[i] != '#') return false;
        }
        return out[kRoom] == '\0';
    }

    ScriptedPeer peer;
    char out[kRoom + 1] = {};
};

}  // namespace tovi::test

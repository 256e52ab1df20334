// The library itself against the paced reader: its reply windows must hold at the rates hosts
// use, for the longest request and the longest replies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tovi.h"
#include "tovi_sim/line_server.h"

namespace tovi::sim {
namespace {

class LibraryOnReader : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        server.queue_pin("2468");
        ASSERT_EQ(OpenComm(server.path().c_str(), GetParam()), TOVI_OPEN_OK);
    }
    void TearDown() override { CloseComm(); }

    LineServer server;  // paced at the rate the library sets
};

TEST_P(LibraryOnReader, CardRoadBlockWriteReadEepromAndKeypad) {
    char serial[9] = {};
    ASSERT_EQ(tovi_request_2(0x26), TOVI_OK);
    ASSERT_EQ(tovi_anticoll(0, serial), TOVI_OK);
    EXPECT_STREQ(serial, "1A2B3C4D");
    ASSERT_EQ(tovi_select(serial), TOVI_OK);
    ASSERT_EQ(tovi_load_key(0x60, 15, "FFFFFFFFFFFF"), TOVI_OK);
    ASSERT_EQ(tovi_authentication(0x60, serial, 15), TOVI_OK);
    // The longest card request (41 characters) and the longest block reply.
    EXPECT_EQ(tovi_write(61, "00112233445566778899AABBCCDDEEFF"), TOVI_OK);
    char block[33] = {};
    EXPECT_EQ(tovi_read(61, block), TOVI_OK);
    EXPECT_STREQ(block, "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(tovi_read(8, block), 4);  // outside the sector: the reader's status comes back
    // The longest request of all (the EEPROM write of 26 bytes, 63 characters).
    const std::string bytes = "0102030405060708090A0B0C0D0E0F101112131415161718191A";
    EXPECT_EQ(tovi_writeE2(0x40, 26, bytes.c_str()), TOVI_OK);
    char eeprom[61] = {};
    EXPECT_EQ(tovi_readE2(0x40, 26, eeprom), TOVI_OK);
    EXPECT_EQ(eeprom, bytes);
    char pin[31] = {};
    EXPECT_EQ(tovi_InputPassword(pin), TOVI_OK);
    EXPECT_STREQ(pin, "2468");
    EXPECT_EQ(Buzzer(0x10), TOVI_OK);
    EXPECT_TRUE(server.wait_for_events(1));
}

INSTANTIATE_TEST_SUITE_P(Rates, LibraryOnReader, ::testing::Values(9600, 19200, 115200));

}  // namespace
}  // namespace tovi::sim

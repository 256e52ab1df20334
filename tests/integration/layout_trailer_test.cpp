// Trailer updates against the virtual reader: the card honours the new keys and the new access
// bits, and the key A caution of tovi_ChangeCardControl holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim_session.h"
#include "tovi.h"
#include "tovi_sim/card.h"

namespace {

using tovi::sim::Block;
using tovi::sim::Status;
using tovi::test::kKeyA;
using tovi::test::kKeyB;
using tovi::test::kRamKeys;
using tovi::test::kTransportKey;
using tovi::test::status;

constexpr int kSector = 3;
constexpr int kTrailerBlock = 15;
constexpr int kFirstBlock = 12;

class LayoutTrailer : public tovi::test::SimSession {
  protected:
    Block trailer_on_card() { return server.card().value().block(kTrailerBlock); }
};

TEST_F(LayoutTrailer, NewKeysOpenTheSectorAndTheOldKeyNoLonger) {
    ASSERT_EQ(tovi_changecardkey(kKeyA, kSector, kTransportKey, "A0A1A2A3A4A5", "B0B1B2B3B4B5"),
              TOVI_OK);
    const Block trailer = trailer_on_card();
    EXPECT_EQ(trailer, (Block{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xFF, 0x07, 0x80, 0x69, 0xB0,
                              0xB1, 0xB2, 0xB3, 0xB4, 0xB5}));

    EXPECT_EQ(open_sector(kRamKeys, kKeyA, kSector, kTransportKey), status(Status::auth_failed));
    ASSERT_EQ(open_sector(kRamKeys, kKeyA, kSector, "A0A1A2A3A4A5"), TOVI_OK);
    EXPECT_EQ(tovi_write(kFirstBlock, "00112233445566778899AABBCCDDEEFF"), TOVI_OK);
    char data[33] = "";
    EXPECT_EQ(tovi_read(kFirstBlock, data), TOVI_OK);
    EXPECT_STREQ(data, "00112233445566778899AABBCCDDEEFF");
}

TEST_F(LayoutTrailer, NewAccessBitsAreHonouredAndKeyABecomesZeros) {
    // Block 0 of the sector read-only (code 2), blocks 1 and 2 open (0), trailer code 1.
    ASSERT_EQ(tovi_ChangeCardControl(kKeyA, kSector, kTransportKey, "EF078169"), TOVI_OK);
    // The card read key A back as zeros, and the call sent that back: key A is now zero.
    // Key B was readable under the old bits, so it went back unchanged.
    EXPECT_EQ(trailer_on_card(), (Block{0, 0, 0, 0, 0, 0, 0xEF, 0x07, 0x81, 0x69, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF}));

    EXPECT_EQ(open_sector(kRamKeys, kKeyA, kSector, kTransportKey), status(Status::auth_failed));
    ASSERT_EQ(open_sector(kRamKeys, kKeyA, kSector, "000000000000"), TOVI_OK);
    EXPECT_EQ(tovi_write(kFirstBlock, "0102030405060708090A0B0C0D0E0F10"),
              status(Status::access_denied));
    ASSERT_EQ(open_sector(kRamKeys, kKeyA, kSector, "000000000000"), TOVI_OK);
    EXPECT_EQ(tovi_write(kFirstBlock + 1, "0102030405060708090A0B0C0D0E0F10"), TOVI_OK);
    char data[33] = "";
    EXPECT_EQ(tovi_read(kFirstBlock, data), TOVI_OK);

    // The bits as the card now gives them back explain themselves in the report.
    char trailer[33] = "";
    ASSERT_EQ(tovi_read(kTrailerBlock, trailer), TOVI_OK);
    char report[923];
    ASSERT_EQ(tovi_CheckControl(trailer + 12, report), TOVI_CONTROL_OK);
    EXPECT_NE(std::strstr(report, "|BLOCK0    |KeyA/B    |Never     |Never     |Never     |\n"),
              nullptr);
    EXPECT_NE(std::strstr(report, "|BLOCK1    |KeyA/B    |KeyA/B    |KeyA/B    |KeyA/B    |\n"),
              nullptr);
}

TEST_F(LayoutTrailer, AWrongKeyFailsAtAuthenticationAndLeavesTheTrailer) {
    const Block before = trailer_on_card();
    EXPECT_EQ(tovi_changecardkey(kKeyA, kSector, "000000000000", "A0A1A2A3A4A5", "B0B1B2B3B4B5"),
              5);
    EXPECT_EQ(trailer_on_card(), before);
}

TEST_F(LayoutTrailer, ReadableKeyBAuthenticatesAndTheChangeFailsAtTheTrailerRead) {
    // The transport configuration lets key A read key B: key B authenticates, reads nothing.
    const Block before = trailer_on_card();
    EXPECT_EQ(tovi_changecardkey(kKeyB, kSector, kTransportKey, "A0A1A2A3A4A5", "B0B1B2B3B4B5"),
              TOVI_STEP_READ);
    EXPECT_EQ(trailer_on_card(), before);
}

TEST_F(LayoutTrailer, AccessBitsThatNoKeyMayWriteStayWhileKeyATakesTheZerosItReadAs) {
    // Trailer code 000: key A writes both keys, nobody the access bits. The card takes the
    // write in part and says nothing of the part it kept.
    server.with_model([](tovi::sim::ReaderModel& model) {
        Block trailer = model.card()->block(kTrailerBlock);
        trailer[6] = 0xFF;
        trailer[7] = 0x0F;
        trailer[8] = 0x00;
        model.card()->set_block(kTrailerBlock, trailer);
    });
    ASSERT_EQ(tovi_ChangeCardControl(kKeyA, kSector, kTransportKey, "7F078869"), TOVI_OK);
    EXPECT_EQ(trailer_on_card(), (Block{0, 0, 0, 0, 0, 0, 0xFF, 0x0F, 0x00, 0x69, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF}));
}

TEST_F(LayoutTrailer, NoCardInTheFieldFailsAtTheRequest) {
    server.remove_card();
    EXPECT_EQ(tovi_ChangeCardControl(kKeyA, kSector, kTransportKey, "FF078069"), TOVI_STEP_REQUEST);
}

}  // namespace

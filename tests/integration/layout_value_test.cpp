// The value purse against the virtual reader: format, read, add and subtract on a real sector,
// the block on the card in the shared layout, and the card's refusals passed on.
#include <gtest/gtest.h>

#include "sim_session.h"
#include "tovi.h"
#include "tovi_sim/card.h"

namespace {

using tovi::sim::Block;
using tovi::sim::Status;
using tovi::test::kKeyA;
using tovi::test::kRamKeys;
using tovi::test::kTransportKey;
using tovi::test::status;

class LayoutValue : public tovi::test::SimSession {};

TEST_F(LayoutValue, APurseRoundTrip) {
    ASSERT_EQ(open_sector(kRamKeys, kKeyA, 1, kTransportKey), TOVI_OK);
    ASSERT_EQ(tovi_initValue(5, 1000), TOVI_OK);
    EXPECT_EQ(server.card().value().block(5),
              (Block{0x00, 0x00, 0x03, 0xE8, 0xFF, 0xFF, 0xFC, 0x17, 0x00, 0x00, 0x03, 0xE8, 0x05,
                     0xFA, 0x05, 0xFA}));

    unsigned int value = 0;
    EXPECT_EQ(tovi_addValue(5, 234), TOVI_OK);
    EXPECT_EQ(tovi_readValue(5, &value), TOVI_OK);
    EXPECT_EQ(value, 1234U);
    EXPECT_EQ(tovi_decreaseValue(5, 1234), TOVI_OK);
    EXPECT_EQ(tovi_readValue(5, &value), TOVI_OK);
    EXPECT_EQ(value, 0U);
    EXPECT_EQ(tovi_decreaseValue(5, 1), TOVI_ERR_VALUE_RANGE);
    EXPECT_EQ(tovi_addValue(5, 4294967295U), TOVI_OK);
    EXPECT_EQ(tovi_addValue(5, 1), TOVI_ERR_VALUE_RANGE);
    EXPECT_EQ(tovi_readValue(5, &value), TOVI_OK);
    EXPECT_EQ(value, 4294967295U);
}

TEST_F(LayoutValue, ABlockThatWasNeverFormattedFailsTheChecks) {
    // A fresh card's data blocks are all zeros: the complement copy cannot agree.
    ASSERT_EQ(open_sector(kRamKeys, kKeyA, 1, kTransportKey), TOVI_OK);
    unsigned int value = 77;
    EXPECT_EQ(tovi_readValue(6, &value), TOVI_ERR_VALUE_CHECK);
    EXPECT_EQ(value, 77U);
}

TEST_F(LayoutValue, TheCardsRefusalComesBackUnchanged) {
    // Sector 1 authenticated; block 8 lies in sector 2.
    ASSERT_EQ(open_sector(kRamKeys, kKeyA, 1, kTransportKey), TOVI_OK);
    unsigned int value = 77;
    EXPECT_EQ(tovi_readValue(8, &value), status(Status::not_authenticated));
    EXPECT_EQ(value, 77U);
    // The refusal ended the session: open the sector again for the next one.
    ASSERT_EQ(open_sector(kRamKeys, kKeyA, 1, kTransportKey), TOVI_OK);
    EXPECT_EQ(tovi_initValue(8, 1), status(Status::not_authenticated));
}

}  // namespace

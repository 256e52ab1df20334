// Whole card transactions through a reader handle against the virtual reader, card data as
// bytes: what the handle writes is what lands on the card.
#include <gtest/gtest.h>

#include <cstring>

#include "reader_fixture.h"
#include "tovi_sim/status.h"

namespace tovi::test {
namespace {

constexpr sim::Uid kUid = {0xC0, 0xFF, 0xEE, 0x42};

// Each test gets its own virtual reader and a handle opened on the server's path. The server is a
// member, so it outlives the close in TearDown, and a close that fails also fails the test.
class HandleCard : public ::testing::Test {
  protected:
    void SetUp() override {
        server = serve_card(kUid);
        ASSERT_EQ(tovi_reader_open(server->path().c_str(), 115200, &reader), TOVI_OK);
    }
    void TearDown() override { EXPECT_EQ(tovi_reader_close(reader), TOVI_OK); }

    std::unique_ptr<sim::LineServer> server;
    tovi_reader* reader = nullptr;
    unsigned char serial[4] = {};
};

TEST_F(HandleCard, BlocksWrittenAsBytesLandOnTheCard) {
    ASSERT_EQ(open_sector(reader, 1, serial), TOVI_OK);
    EXPECT_EQ(std::memcmp(serial, kUid.data(), 4), 0);
    const unsigned char data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xF0};
    ASSERT_EQ(tovi_reader_write_block(reader, 5, data), TOVI_OK);
    unsigned char back[16] = {};
    ASSERT_EQ(tovi_reader_read_block(reader, 5, back), TOVI_OK);
    EXPECT_EQ(std::memcmp(back, data, 16), 0);
    // Looking at the card itself shows that the write arrived; the read above would also pass if
    // writing and reading changed the bytes in ways that cancel out.
    EXPECT_EQ(std::memcmp(server->card()->block(5).data(), data, 16), 0);
    // Outside the authenticated sector the reader refuses, and says so with its own byte.
    EXPECT_EQ(tovi_reader_read_block(reader, 8, back),
              sim::status_byte(sim::Status::not_authenticated));
}

TEST_F(HandleCard, RequestAndSelectGiveTheCardsAtqaAndSak) {
    unsigned char atqa[2] = {0xEE, 0xEE};
    unsigned char sak = 0xEE;
    ASSERT_EQ(tovi_reader_request(reader, 0x26, atqa), TOVI_OK);
    EXPECT_EQ(atqa[0], sim::kAtqa[0]);
    EXPECT_EQ(atqa[1], sim::kAtqa[1]);
    ASSERT_EQ(tovi_reader_anticoll(reader, 0, serial), TOVI_OK);
    ASSERT_EQ(tovi_reader_select(reader, serial, &sak), TOVI_OK);
    EXPECT_EQ(sak, sim::kSak);
    // No card in the field: the reader's status, and the outputs stay as they were.
    server->remove_card();
    // The first request overwrote the mark, so it is set again; the failed request must leave it.
    atqa[0] = 0xEE;
    EXPECT_EQ(tovi_reader_request(reader, 0x52, atqa), sim::status_byte(sim::Status::no_card));
    EXPECT_EQ(atqa[0], 0xEE);
}

TEST_F(HandleCard, ThePurseCountsAndRefusesToLeaveItsRange) {
    ASSERT_EQ(open_sector(reader, 2, serial), TOVI_OK);
    ASSERT_EQ(tovi_reader_init_value(reader, 9, 100), TOVI_OK);
    EXPECT_EQ(tovi_reader_add_value(reader, 9, 23), TOVI_OK);
    EXPECT_EQ(tovi_reader_decrease_value(reader, 9, 3), TOVI_OK);
    unsigned int value = 0;
    ASSERT_EQ(tovi_reader_read_value(reader, 9, &value), TOVI_OK);
    EXPECT_EQ(value, 120U);
    // The purse holds 100 + 23 - 3 = 120. Taking 121 would go below zero and adding 0xFFFFFFFF
    // would exceed 32 bits, so both are refused.
    EXPECT_EQ(tovi_reader_decrease_value(reader, 9, 121), TOVI_E_VALUE_RANGE);
    EXPECT_EQ(tovi_reader_add_value(reader, 9, 0xFFFFFFFFU), TOVI_E_VALUE_RANGE);
    // Sixteen zero bytes are no value block, because a value is stored beside its complement;
    // reading and adding both fail that check and leave output and block unchanged.
    const unsigned char plain[16] = {};
    ASSERT_EQ(tovi_reader_write_block(reader, 10, plain), TOVI_OK);
    value = 7;
    EXPECT_EQ(tovi_reader_read_value(reader, 10, &value), TOVI_E_VALUE_CHECK);
    EXPECT_EQ(tovi_reader_add_value(reader, 10, 1), TOVI_E_VALUE_CHECK);
    EXPECT_EQ(value, 7U);
    EXPECT_EQ(server->card()->block(10), sim::Block{});
}

TEST_F(HandleCard, NewKeysAndAccessBitsTakeEffect) {
    const unsigned char key_a[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    const unsigned char key_b[6] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
    // Starts at -1, so the 0 after success shows that the call sets the step even when nothing
    // failed.
    int step = -1;
    ASSERT_EQ(tovi_reader_change_keys(reader, kKeyA, 3, kTransportKey, key_a, key_b, &step),
              TOVI_OK);
    EXPECT_EQ(step, 0);
    const auto card = server->card();
    // With four blocks to a sector, the trailer of sector 3 is block 3 * 4 + 3 = 15. Key A is in
    // bytes 0 to 5, the access bytes in 6 to 9 and key B in 10 to 15.
    const auto& trailer = card->block(15);
    EXPECT_EQ(std::memcmp(trailer.data(), key_a, 6), 0);
    EXPECT_EQ(std::memcmp(trailer.data() + 10, key_b, 6), 0);
    // The old key no longer opens the sector; the new one does.
    EXPECT_EQ(tovi_reader_change_keys(reader, kKeyA, 3, kTransportKey, key_a, key_b, &step),
              sim::status_byte(sim::Status::auth_failed));
    EXPECT_EQ(step, TOVI_STEP_AUTH);
    // Code 000 for the three data blocks and 011 for the trailer: the C1 nibble is 0, C2 and C3
    // are 8, so with the complements byte 6 is 7F, byte 7 is 07 and byte 8 is 88. The change must
    // authenticate with key_a, as the transport key was replaced above.
    const unsigned char access[4] = {0x7F, 0x07, 0x88, 0x69};
    ASSERT_EQ(tovi_reader_change_access(reader, kKeyA, 3, key_a, access, &step), TOVI_OK);
    EXPECT_EQ(std::memcmp(server->card()->block(15).data() + 6, access, 4), 0);
}

TEST_F(HandleCard, EepromKeysEepromBytesKeypadAndSounds) {
    ASSERT_EQ(tovi_reader_load_key_eeprom(reader, kKeyA, 4, kTransportKey), TOVI_OK);
    // The card is selected before authentication, which takes the serial that anticollision
    // returned. The null arguments show that the ATQA and SAK outputs may be left out.
    ASSERT_EQ(tovi_reader_request(reader, 0x26, nullptr), TOVI_OK);
    ASSERT_EQ(tovi_reader_anticoll(reader, 0, serial), TOVI_OK);
    ASSERT_EQ(tovi_reader_select(reader, serial, nullptr), TOVI_OK);
    EXPECT_EQ(tovi_reader_authenticate_eeprom(reader, kKeyA, serial, 4), TOVI_OK);

    const unsigned char bytes[26] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                     14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
    ASSERT_EQ(tovi_reader_write_eeprom(reader, 0x40, bytes, 26), TOVI_OK);
    unsigned char back[30] = {};
    int length = 0;
    ASSERT_EQ(tovi_reader_read_eeprom(reader, 0x40, 26, back, 30, &length), TOVI_OK);
    ASSERT_EQ(length, 26);
    EXPECT_EQ(std::memcmp(back, bytes, 26), 0);

    unsigned char pin[30] = {};
    EXPECT_EQ(tovi_reader_input_password(reader, pin, 30, &length),
              sim::status_byte(sim::Status::no_pin_entry));
    ASSERT_TRUE(server->queue_pin("2580"));
    ASSERT_EQ(tovi_reader_input_password(reader, pin, 30, &length), TOVI_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pin), static_cast<std::size_t>(length)), "2580");
    EXPECT_EQ(tovi_reader_sound_password_ok(reader), TOVI_OK);
    EXPECT_EQ(tovi_reader_buzzer(reader, 0x1E), TOVI_OK);
    // Waits until both sounds are recorded, since events[0] and events[1] are read without a size
    // check; their order is that of the calls.
    ASSERT_TRUE(server->wait_for_events(2));
    const auto events = server->events();
    EXPECT_EQ(events[0].kind, sim::EventKind::ok_sound);
    EXPECT_EQ(events[1], (sim::Event{sim::EventKind::buzzer, 0x1E}));
}

}  // namespace
}  // namespace tovi::test

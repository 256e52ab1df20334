// Card transactions against the virtual reader: the road of a transaction for both key
// stores, data blocks and trailers read and written, and the card's refusals passed on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim_session.h"
#include "tovi_sim/access_rules.h"
#include "tovi_sim/card.h"

namespace tovi::test {
namespace {

using sim::Status;

// Sixteen bytes become 32 hex digits, and the 33rd character is for the terminating zero. BCDtoASC
// counts bytes, so it gets 16. The digits come out in upper case, so a text compared with them
// must be in upper case too.
std::string block_hex(const sim::Block& block) {
    char text[33];
    BCDtoASC(block.data(), text, 16);
    return text;
}

// Trailer text: key A, access bits for the four access codes, byte 9, key B.
std::string trailer_text(const char* key_a, const std::array<std::uint8_t, 4>& codes,
                         const char* key_b) {
    // The codes stand for the sector's three data blocks in order, then its trailer. {0, 0, 0, 1}
    // encodes to FF 07 80, which with 0x69 gives the text FF078069. With 12 digits for each key
    // that makes the 32 digits of a block.
    const auto bits = sim::encode_access_codes(codes);
    const std::uint8_t access[4] = {bits[0], bits[1], bits[2], 0x69};
    char hex[9];
    BCDtoASC(access, hex, 4);
    return std::string(key_a) + hex + key_b;
}

// Each test of this suite runs once per key store. It goes through the store's load_key and
// authenticate members, so the same steps cover both.
class Road : public SimSession, public ::testing::WithParamInterface<KeyStore> {};

TEST_P(Road, FindsSelectsAuthenticatesAndMovesBlocks) {
    const KeyStore& store = GetParam();
    // The key goes to the reader, not to the card, so it can be loaded before a card is found.
    // Blocks 8 and 9, used below, lie in sector 2, which spans blocks 8 to 11.
    EXPECT_EQ(store.load_key(kKeyA, 2, kTransportKey), TOVI_OK);
    EXPECT_EQ(tovi_request_2(kRequestIdle), TOVI_OK);
    char serial[9] = "########";
    EXPECT_EQ(tovi_anticoll(0, serial), TOVI_OK);
    EXPECT_STREQ(serial, "1A2B3C4D");
    EXPECT_EQ(tovi_select(serial), TOVI_OK);
    EXPECT_EQ(store.authenticate(kKeyA, serial, 2), TOVI_OK);
    EXPECT_EQ(server.model().authenticated_sector(), 2);

    char data[33];
    EXPECT_EQ(tovi_read(8, data), TOVI_OK);
    EXPECT_STREQ(data, std::string(32, '0').c_str());
    // Mixed case goes in and upper case comes back, because the card holds bytes and not digits.
    // The last check looks at the card itself, so the write is proved without relying on
    // tovi_read.
    const std::string written = "0123456789abcdefFEDCBA9876543210";
    EXPECT_EQ(tovi_write(9, written.c_str()), TOVI_OK);
    EXPECT_EQ(tovi_read(9, data), TOVI_OK);
    EXPECT_STREQ(data, "0123456789ABCDEFFEDCBA9876543210");
    EXPECT_EQ(block_hex(server.card()->block(9)), "0123456789ABCDEFFEDCBA9876543210");
}

TEST_P(Road, LoadsTheKeyIntoItsOwnStore) {
    const KeyStore& store = GetParam();
    EXPECT_EQ(store.load_key(kKeyA, 15, "A0A1A2A3A4A5"), TOVI_OK);
    const sim::ReaderModel model = server.model();
    const auto ram = model.ram_key(15, sim::KeyType::a);
    const auto eeprom = model.eeprom_key(15, sim::KeyType::a);
    const sim::Key expected = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    // The function pointer tells which store is under test. An empty optional never equals a key,
    // so a key that did not arrive fails the comparison.
    if (store.load_key == tovi_load_key) {
        EXPECT_EQ(ram, expected);
        EXPECT_FALSE(eeprom.has_value());
    } else {
        EXPECT_EQ(eeprom, expected);
        EXPECT_FALSE(ram.has_value());
    }
}

TEST_P(Road, AuthenticatesOnlyWithTheKeyOfItsOwnStore) {
    const KeyStore& store = GetParam();
    // The key goes only into the store that is not under test. Authentication must then fail
    // although this key would open the sector.
    const KeyStore& other = store.load_key == tovi_load_key ? kEepromKeys : kRamKeys;
    EXPECT_EQ(other.load_key(kKeyA, 1, kTransportKey), TOVI_OK);
    const std::string serial = find_card();
    ASSERT_EQ(serial, "1A2B3C4D");
    EXPECT_EQ(store.authenticate(kKeyA, serial.c_str(), 1), status(Status::auth_failed));
}

TEST_P(Road, RewritesATrailerAndTheNewKeyOpensTheSector) {
    const KeyStore& store = GetParam();
    ASSERT_EQ(open_sector(store, kKeyA, 3, kTransportKey), TOVI_OK);
    char trailer[33];
    EXPECT_EQ(tovi_read(15, trailer), TOVI_OK);
    EXPECT_STREQ(trailer, "000000000000FF078069FFFFFFFFFFFF");  // key A never reads back

    // These are the access codes the sector already has, so only the keys change and FF078069
    // stays. Trailer code 1 keeps key B readable, which is why the last read shows B0B1B2B3B4B5.
    const std::string updated = trailer_text("A0A1A2A3A4A5", {0, 0, 0, 1}, "B0B1B2B3B4B5");
    EXPECT_EQ(tovi_write(15, updated.c_str()), TOVI_OK);
    // Compared on the card directly, since a read through the library shows zeros in place of key
    // A.
    EXPECT_EQ(block_hex(server.card()->block(15)), updated);

    EXPECT_EQ(open_sector(store, kKeyA, 3, kTransportKey), status(Status::auth_failed));
    EXPECT_EQ(open_sector(store, kKeyA, 3, "A0A1A2A3A4A5"), TOVI_OK);
    EXPECT_EQ(tovi_read(15, trailer), TOVI_OK);
    EXPECT_STREQ(trailer, "000000000000FF078069B0B1B2B3B4B5");
}

// The store's name becomes the suffix of the test name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothKeyStores, Road, ::testing::Values(kRamKeys, kEepromKeys),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimSession, AWrongKeyFailsAuthentication) {
    EXPECT_EQ(open_sector(kRamKeys, kKeyA, 1, "000000000000"), status(Status::auth_failed));
    char data[33] = "untouched";
    // The card went back to idle: no card answers until the road is run again.
    EXPECT_EQ(tovi_read(4, data), status(Status::no_card));
    EXPECT_STREQ(data, "");  // a refusal with a valid reply still delivers its empty data
}

TEST_F(SimSession, ABlockOutsideTheAuthenticatedSectorIsRefused) {
    ASSERT_EQ(open_sector(kRamKeys, kKeyA, 1, kTransportKey), TOVI_OK);
    char data[33];
    EXPECT_EQ(tovi_read(4, data), TOVI_OK);
    // Block 8 is the first block of sector 2 (8 / 4 = 2), while sector 1 covers blocks 4 to 7.
    EXPECT_EQ(tovi_read(8, data), status(Status::not_authenticated));
    // The refusal ended the session, for the sector that was open too.
    EXPECT_EQ(tovi_read(4, data), status(Status::no_card));
    ASSERT_EQ(open_sector(kRamKeys, kKeyA, 1, kTransportKey), TOVI_OK);
    EXPECT_EQ(tovi_write(8, std::string(32, '1').c_str()), status(Status::not_authenticated));
    EXPECT_EQ(block_hex(server.card()->block(8)), std::string(32, '0'));
}

TEST_F(SimSession, ReadingWithoutAuthenticationIsRefused) {
    ASSERT_EQ(find_card(), "1A2B3C4D");
    char data[33];
    EXPECT_EQ(tovi_read(1, data), status(Status::not_authenticated));
}

TEST_F(SimSession, TheAccessConditionsRefuseAWrite) {
    // Sector 1: block 4 read-only for both keys (code 2), the trailer as on a new card.
    server.with_model([](sim::ReaderModel& model) {
        std::uint8_t bytes[16];
        // ASCtoBCD counts digits, so it gets 32 to fill 16 bytes, whereas BCDtoASC counts bytes.
        ASCtoBCD(trailer_text("FFFFFFFFFFFF", {2, 0, 0, 1}, "FFFFFFFFFFFF").c_str(), bytes, 32);
        sim::Block trailer;
        std::memcpy(trailer.data(), bytes, 16);
        // Block 7 is the trailer of sector 1 (1 * 4 + 3). The model comes by reference, so this
        // changes the card in the reader.
        model.card()->set_block(7, trailer);
    });
    ASSERT_EQ(open_sector(kRamKeys, kKeyA, 1, kTransportKey), TOVI_OK);
    char data[33];
    EXPECT_EQ(tovi_read(4, data), TOVI_OK);
    EXPECT_EQ(tovi_write(4, std::string(32, '7').c_str()), status(Status::access_denied));
    // Block 5 has code 0 and may be written. It is refused here only because the refusal before it
    // ended the session; the same write succeeds once the sector is open again.
    EXPECT_EQ(tovi_write(5, std::string(32, '7').c_str()), status(Status::no_card));
    ASSERT_EQ(open_sector(kRamKeys, kKeyA, 1, kTransportKey), TOVI_OK);
    EXPECT_EQ(tovi_write(5, std::string(32, '7').c_str()), TOVI_OK);
    EXPECT_EQ(block_hex(server.card()->block(4)), std::string(32, '0'));
    EXPECT_EQ(block_hex(server.card()->block(5)), std::string(32, '7'));
}

TEST_F(SimSession, AReadableKeyBAuthenticatesAndEveryAccessWithItIsRefused) {
    // The transport configuration lets key A read key B: key B is data.
    ASSERT_EQ(kRamKeys.load_key(kKeyB, 1, kTransportKey), TOVI_OK);
    const std::string serial = find_card();
    EXPECT_EQ(tovi_authentication(kKeyB, serial.c_str(), 1), TOVI_OK);
    char data[33];
    EXPECT_EQ(tovi_read(4, data), status(Status::access_denied));
    // The refused read ended the session. Without opening the sector again the write would get
    // no_card, and its access rights would not be tested.
    ASSERT_EQ(open_sector(kRamKeys, kKeyB, 1, kTransportKey), TOVI_OK);
    EXPECT_EQ(tovi_write(4, std::string(32, '7').c_str()), status(Status::access_denied));
    EXPECT_EQ(block_hex(server.card()->block(4)), std::string(32, '0'));
}

TEST_F(SimSession, AnUnknownSerialNumberIsNotSelected) {
    EXPECT_EQ(tovi_request_2(kRequestIdle), TOVI_OK);
    char serial[9];
    EXPECT_EQ(tovi_anticoll(0, serial), TOVI_OK);
    EXPECT_EQ(tovi_select("DEADBEEF"), status(Status::no_such_uid));
}

TEST_F(SimSession, WithNoCardTheRequestIsTriedTwice) {
    server.remove_card();
    // Cleared so that the count below covers this one call, which puts two requests on the line.
    server.clear_requests();
    EXPECT_EQ(tovi_request_2(kRequestIdle), status(Status::no_card));
    EXPECT_EQ(server.requests().size(), 2u);
    char serial[9] = "kept";
    EXPECT_EQ(tovi_anticoll(0, serial), status(Status::no_card));
    EXPECT_STREQ(serial, "");
}

TEST_F(SimSession, ACardOfAnotherSerialNumberIsFound) {
    server.remove_card();
    server.insert_card(sim::Card::fresh({0xC0, 0xFF, 0xEE, 0x01}));
    EXPECT_EQ(find_card(), "C0FFEE01");
}

TEST_F(SimSession, ASilentReaderGivesEighteen) {
    sim::LineFaults faults;
    faults.silent = true;
    server.set_faults(faults);
    EXPECT_EQ(tovi_request_2(kRequestIdle), TOVI_ERR_REPLY);
    char serial[9] = "kept";
    EXPECT_EQ(tovi_anticoll(0, serial), TOVI_ERR_REPLY);
    // With no reply at all the buffer keeps its text, unlike a refusal, which empties it.
    EXPECT_STREQ(serial, "kept");
}

}  // namespace
}  // namespace tovi::test

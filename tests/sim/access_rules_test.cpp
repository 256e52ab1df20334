// The access conditions of a 1K card, every code and both keys, against the permissions that
// real cards give: for data blocks through the model's reads and writes, for trailers through
// reads (what each part shows) and writes of each part alone.
#include "tovi_sim/access_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "model_harness.h"
#include "tovi_sim/card.h"
#include "tovi_sim/status.h"

namespace tovi::sim::test {
namespace {

const Key kKeyA = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const Key kKeyB = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
const std::string kKeyAHex = "A0A1A2A3A4A5";
const std::string kKeyBHex = "B0B1B2B3B4B5";

// A reader whose card has sector 1 laid out with these codes (blocks 4, 5, 6, trailer 7).
ReaderModel reader_with_sector1(const std::array<std::uint8_t, 4>& codes) {
    Card card = Card::fresh(kDefaultUid);
    Block trailer{};
    const auto bits = encode_access_codes(codes);
    for (int i = 0; i < 6; ++i) trailer[i] = kKeyA[i];
    for (int i = 0; i < 3; ++i) trailer[6 + i] = bits[i];
    trailer[9] = 0x69;
    for (int i = 0; i < 6; ++i) trailer[10 + i] = kKeyB[i];
    card.set_block(7, trailer);
    card.set_block(5, Block{0x55});
    return ReaderModel(card);
}

std::uint8_t code_of(const char* c1c2c3) {
    return static_cast<std::uint8_t>((c1c2c3[0] - '0') << 2 | (c1c2c3[1] - '0') << 1 |
                                     (c1c2c3[2] - '0'));
}

bool admits(const std::string& who, char key) {
    return who.find(key) != std::string::npos;
}

// Data blocks, as the card's data sheet lists them: read, write, increment, decrement.
struct DataRow {
    const char* code;
    const char* read;
    const char* write;
    const char* increment;
    const char* decrement;
};
constexpr DataRow kDataRows[] = {
    {"000", "AB", "AB", "AB", "AB"}, {"010", "AB", "", "", ""},   {"100", "AB", "B", "", ""},
    {"110", "AB", "B", "B", "AB"},   {"001", "AB", "", "", "AB"}, {"011", "B", "B", "", ""},
    {"101", "B", "", "", ""},        {"111", "", "", "", ""},
};

class DataAccess : public ::testing::TestWithParam<DataRow> {};

TEST_P(DataAccess, ReadAndWriteWithEitherKeyAsTheCardAllows) {
    const DataRow row = GetParam();
    const std::uint8_t code = code_of(row.code);
    for (char key : {'A', 'B'}) {
        SCOPED_TRACE(std::string("key ") + key);
        const std::string& key_hex = key == 'A' ? kKeyAHex : kKeyBHex;
        // Trailer code 011 keeps key B secret, so that key B opens what the code allows.
        ReaderModel model = reader_with_sector1({0, code, 0, 3});
        ASSERT_EQ(authenticate(model, 1, key, key_hex), 0);
        const Answer read = ask(model, "460105");
        EXPECT_EQ(read.status, admits(row.read, key) ? 0 : status_byte(Status::access_denied));
        if (read.status == 0) {
            EXPECT_EQ(read.data, "55000000000000000000000000000000");
        }
        // A refusal ended the session: the write gets a session of its own.
        if (read.status != 0) {
            ASSERT_EQ(authenticate(model, 1, key, key_hex), 0);
        }
        const int write = status_of(model, "471105" + std::string(32, '7'));
        EXPECT_EQ(write, admits(row.write, key) ? 0 : status_byte(Status::access_denied));
        const Block expected = admits(row.write, key)
                                   ? Block{0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77,
                                           0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77}
                                   : Block{0x55};
        EXPECT_EQ(model.card()->block(5), expected);
        const KeyType type = key == 'A' ? KeyType::a : KeyType::b;
        EXPECT_EQ(data_allowed(code, type, DataOperation::increment), admits(row.increment, key));
        EXPECT_EQ(data_allowed(code, type, DataOperation::decrement), admits(row.decrement, key));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCode, DataAccess, ::testing::ValuesIn(kDataRows),
                         [](const auto& info) { return std::string("C") + info.param.code; });

// Trailers: key A read and write, access bits read and write, key B read and write.
struct TrailerRow {
    const char* code;
    const char* key_a_write;
    const char* bits_read;
    const char* bits_write;
    const char* key_b_read;
    const char* key_b_write;
};
constexpr TrailerRow kTrailerRows[] = {
    {"000", "A", "A", "", "A", "A"},  {"010", "", "A", "", "A", ""},
    {"100", "B", "AB", "", "", "B"},  {"110", "", "AB", "", "", ""},
    {"001", "A", "A", "A", "A", "A"}, {"011", "B", "AB", "B", "", "B"},
    {"101", "", "AB", "B", "", ""},   {"111", "", "AB", "", "", ""},
};

class TrailerAccess : public ::testing::TestWithParam<TrailerRow> {};

// The trailer with `part` of `from` put into `into`.
Block with_part(Block into, const Block& from, int part) {
    static constexpr int kFirst[] = {0, 6, 10}, kCount[] = {6, 4, 6};
    for (int i = kFirst[part]; i < kFirst[part] + kCount[part]; ++i) into[i] = from[i];
    return into;
}

TEST_P(TrailerAccess, EachPartReadsAndWritesAsTheCardAllows) {
    const TrailerRow row = GetParam();
    const std::uint8_t code = code_of(row.code);
    const auto bits = encode_access_codes({0, 0, 0, code});
    char bits_hex[9];
    std::snprintf(bits_hex, sizeof bits_hex, "%02X%02X%02X69", bits[0], bits[1], bits[2]);
    for (char key : {'A', 'B'}) {
        SCOPED_TRACE(std::string("key ") + key);
        const std::string& key_hex = key == 'A' ? kKeyAHex : kKeyBHex;
        const bool b_is_data = key_b_readable(code);
        EXPECT_EQ(b_is_data, admits(row.key_b_read, 'A'));
        // Key B that can be read still authenticates; KeyBReadable below covers what follows.
        if (key == 'B' && b_is_data) continue;
        ReaderModel probe = reader_with_sector1({0, 0, 0, code});
        ASSERT_EQ(authenticate(probe, 1, key, key_hex), 0);
        const Answer read = ask(probe, "460107");
        ASSERT_EQ(read.status, 0);
        EXPECT_EQ(read.data.substr(0, 12), "000000000000");  // key A never shows
        EXPECT_EQ(read.data.substr(12, 8), admits(row.bits_read, key) ? bits_hex : "00000000");
        EXPECT_EQ(read.data.substr(20), admits(row.key_b_read, key) ? kKeyBHex : "000000000000");

        // A whole new trailer, on a fresh card each time: the parts the key may write take the
        // new bytes, the others keep theirs; with no part writable the write is refused.
        const char* who[] = {row.key_a_write, row.bits_write, row.key_b_write};
        const bool any_writable = admits(who[0], key) || admits(who[1], key) || admits(who[2], key);
        // Other data codes, the same trailer code: consistent, and no lock-out.
        const auto other = encode_access_codes({1, 1, 1, code});
        const Block incoming = {0xC0,     0xC1, 0xC2, 0xC3, 0xC4, 0xC5, other[0], other[1],
                                other[2], 0x42, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4,     0xD5};
        char incoming_hex[33];
        for (int i = 0; i < 16; ++i) std::snprintf(incoming_hex + 2 * i, 3, "%02X", incoming[i]);
        ReaderModel model = reader_with_sector1({0, 0, 0, code});
        ASSERT_EQ(authenticate(model, 1, key, key_hex), 0);
        Block expected = model.card()->block(7);
        for (int part = 0; part < 3; ++part) {
            if (admits(who[part], key)) expected = with_part(expected, incoming, part);
        }
        const int status = status_of(model, std::string("471107") + incoming_hex);
        EXPECT_EQ(status, any_writable ? 0 : status_byte(Status::access_denied));
        EXPECT_EQ(model.card()->block(7), expected);
        EXPECT_EQ(model.card_state(), any_writable ? CardState::authenticated : CardState::idle);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCode, TrailerAccess, ::testing::ValuesIn(kTrailerRows),
                         [](const auto& info) { return std::string("C") + info.param.code; });

// Trailer codes 000, 010 and 001 let key A read key B: key B is then data. It authenticates,
// and the card refuses it every read and write, which ends the session.
struct KeyBUse {
    const char* name;
    const char* body;  // with key B authenticated for sector 1
};
constexpr KeyBUse kKeyBUses[] = {
    {"ReadData", "460105"},
    {"WriteData",
     "471105"
     "77777777777777777777777777777777"},
    {"ReadTrailer", "460107"},
    {"WriteTrailer",
     "471107"
     "C0C1C2C3C4C5FF078069D0D1D2D3D4D5"},
};

class KeyBReadable : public ::testing::TestWithParam<std::tuple<const char*, KeyBUse>> {};

TEST_P(KeyBReadable, AuthenticatesAndEveryUseIsRefused) {
    const auto& [code_text, use] = GetParam();
    const std::uint8_t code = code_of(code_text);
    ASSERT_TRUE(key_b_readable(code));
    ReaderModel model = reader_with_sector1({0, 0, 0, code});
    const Card before = *model.card();
    ASSERT_EQ(authenticate(model, 1, 'B', kKeyBHex), 0);
    EXPECT_EQ(model.authenticated_key(), KeyType::b);
    const Answer answer = ask(model, use.body);
    EXPECT_EQ(answer.status, status_byte(Status::access_denied));
    EXPECT_EQ(answer.data, "");
    EXPECT_EQ(model.card_state(), CardState::idle);
    EXPECT_EQ(status_of(model, "460104"), status_byte(Status::no_card));
    EXPECT_EQ(*model.card(), before);
    // Key A of the same sector still does what the code lets it.
    ASSERT_EQ(authenticate(model, 1, 'A', kKeyAHex), 0);
    EXPECT_EQ(ask(model, "460105").data, "55000000000000000000000000000000");
}

INSTANTIATE_TEST_SUITE_P(Codes, KeyBReadable,
                         ::testing::Combine(::testing::Values("000", "010", "001"),
                                            ::testing::ValuesIn(kKeyBUses)),
                         [](const auto& info) {
                             return std::string("C") + std::get<0>(info.param) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST(AccessCodes, TransportBitsGiveOpenDataAndAKeyAManagedTrailer) {
    const std::uint8_t bits[] = {0xFF, 0x07, 0x80};
    const auto codes = decode_access_codes(bits);
    ASSERT_TRUE(codes);
    EXPECT_EQ(*codes, (std::array<std::uint8_t, 4>{0, 0, 0, 1}));
}

TEST(AccessCodes, EveryCombinationRoundTripsAndAnyFlippedBitIsInconsistent) {
    for (int combination = 0; combination < 4096; ++combination) {
        const std::array<std::uint8_t, 4> codes = {
            static_cast<std::uint8_t>(combination & 7),
            static_cast<std::uint8_t>((combination >> 3) & 7),
            static_cast<std::uint8_t>((combination >> 6) & 7),
            static_cast<std::uint8_t>((combination >> 9) & 7)};
        const auto bits = encode_access_codes(codes);
        ASSERT_EQ(decode_access_codes(bits.data()), codes);
        for (int flip = 0; flip < 24; ++flip) {
            auto damaged = bits;
            damaged[flip / 8] ^= static_cast<std::uint8_t>(1U << (flip % 8));
            ASSERT_FALSE(decode_access_codes(damaged.data())) << combination << " bit " << flip;
        }
    }
}

}  // namespace
}  // namespace tovi::sim::test

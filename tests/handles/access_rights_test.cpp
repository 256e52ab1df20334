// tovi_access_rights: every access code of every block against the card's rules, the
// decoding that places each block's code, and the refusals.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "tovi.h"

namespace {

using Bytes = std::array<unsigned char, 4>;

// The access bytes 6 to 9 for the code of each block (0 to 2, then the trailer), laid out here
// independently of the library: byte 6 !C2 !C1, byte 7 C1 !C3, byte 8 C3 C2 (high nibble first).
Bytes access_bytes(const std::array<unsigned, 4>& codes, unsigned char byte9 = 0x69) {
    unsigned c1 = 0, c2 = 0, c3 = 0;
    for (unsigned block = 0; block < 4; ++block) {
        c1 |= ((codes[block] >> 2) & 1U) << block;
        c2 |= ((codes[block] >> 1) & 1U) << block;
        c3 |= (codes[block] & 1U) << block;
    }
    const auto inverted = [](unsigned nibble) { return ~nibble & 0x0FU; };
    return {static_cast<unsigned char>(inverted(c2) << 4 | inverted(c1)),
            static_cast<unsigned char>(c1 << 4 | inverted(c3)),
            static_cast<unsigned char>(c3 << 4 | c2), byte9};
}

// "A", "B", "AB" or "-" for each right, as the card's datasheet tables give them.
unsigned keys(const std::string& who, unsigned flag) {
    unsigned rights = 0;
    if (who.find('A') != std::string::npos) rights |= flag;
    if (who.find('B') != std::string::npos) rights |= flag << TOVI_RIGHTS_KEY_B_SHIFT;
    return rights;
}

struct DataCase {
    unsigned code;
    const char *read, *write, *increment, *decrement;
};
constexpr DataCase kDataCases[] = {
    {0, "AB", "AB", "AB", "AB"}, {1, "AB", "-", "-", "AB"}, {2, "AB", "-", "-", "-"},
    {3, "B", "B", "-", "-"},     {4, "AB", "B", "-", "-"},  {5, "B", "-", "-", "-"},
    {6, "AB", "B", "B", "AB"},   {7, "-", "-", "-", "-"},
};

struct TrailerCase {
    unsigned code;
    const char *key_a_write, *bits_read, *bits_write, *key_b_read, *key_b_write;
    bool key_b_readable;
};
constexpr TrailerCase kTrailerCases[] = {
    {0, "A", "A", "-", "A", "A", true},   {1, "A", "A", "A", "A", "A", true},
    {2, "-", "A", "-", "A", "-", true},   {3, "B", "AB", "B", "-", "B", false},
    {4, "B", "AB", "-", "-", "B", false}, {5, "-", "AB", "B", "-", "-", false},
    {6, "-", "AB", "-", "-", "-", false}, {7, "-", "AB", "-", "-", "-", false},
};

unsigned data_rights(const DataCase& c) {
    return keys(c.read, TOVI_RIGHT_READ) | keys(c.write, TOVI_RIGHT_WRITE) |
           keys(c.increment, TOVI_RIGHT_INCREMENT) | keys(c.decrement, TOVI_RIGHT_DECREMENT);
}

unsigned trailer_rights(const TrailerCase& c) {
    return keys(c.key_a_write, TOVI_RIGHT_KEY_A_WRITE) | keys(c.bits_read, TOVI_RIGHT_BITS_READ) |
           keys(c.bits_write, TOVI_RIGHT_BITS_WRITE) | keys(c.key_b_read, TOVI_RIGHT_KEY_B_READ) |
           keys(c.key_b_write, TOVI_RIGHT_KEY_B_WRITE);
}

unsigned rights_of(const Bytes& access, int block) {
    unsigned rights = 0xDEADBEEF;
    EXPECT_EQ(tovi_access_rights(access.data(), block, &rights), TOVI_OK);
    return rights;
}

}  // namespace

TEST(AccessRights, TransportConfigurationGivesBothKeysTheDataAndKeyATheTrailer) {
    const Bytes transport = {0xFF, 0x07, 0x80, 0x69};
    const unsigned all_data =
        TOVI_RIGHT_READ | TOVI_RIGHT_WRITE | TOVI_RIGHT_INCREMENT | TOVI_RIGHT_DECREMENT;
    for (int block = 0; block < 3; ++block) {
        const unsigned rights = rights_of(transport, block);
        EXPECT_EQ(TOVI_RIGHTS_OF_KEY_A(rights), all_data) << block;
        EXPECT_EQ(TOVI_RIGHTS_OF_KEY_B(rights), all_data) << block;
        EXPECT_NE(rights & TOVI_RIGHTS_KEY_B_READABLE, 0U) << block;
    }
    const unsigned trailer = rights_of(transport, 3);
    EXPECT_EQ(TOVI_RIGHTS_OF_KEY_A(trailer), TOVI_RIGHT_KEY_A_WRITE | TOVI_RIGHT_BITS_READ |
                                                 TOVI_RIGHT_BITS_WRITE | TOVI_RIGHT_KEY_B_READ |
                                                 TOVI_RIGHT_KEY_B_WRITE);
    EXPECT_EQ(TOVI_RIGHTS_OF_KEY_B(trailer), 0U);
}

// Every data code in every data block, beside a trailer whose key B is not readable (011)
// and one whose key B is (001): the rights are the block's own, the flag the trailer's.
TEST(AccessRights, EveryDataCodeInEveryDataBlock) {
    for (const DataCase& c : kDataCases) {
        for (unsigned trailer : {3U, 1U}) {
            for (int block = 0; block < 3; ++block) {
                std::array<unsigned, 4> codes = {7, 7, 7, trailer};
                codes[block] = c.code;
                const unsigned rights = rights_of(access_bytes(codes), block);
                const unsigned readable = trailer == 1 ? TOVI_RIGHTS_KEY_B_READABLE : 0U;
                EXPECT_EQ(rights, data_rights(c) | readable)
                    << "code " << c.code << " in block " << block << ", trailer " << trailer;
            }
        }
    }
}

TEST(AccessRights, EveryTrailerCode) {
    for (const TrailerCase& c : kTrailerCases) {
        const Bytes access = access_bytes({0, 0, 0, c.code});
        const unsigned rights = rights_of(access, 3);
        const unsigned readable = c.key_b_readable ? TOVI_RIGHTS_KEY_B_READABLE : 0U;
        EXPECT_EQ(rights, trailer_rights(c) | readable) << "trailer code " << c.code;
        // Key A is never read, by either key.
        EXPECT_EQ(rights & (TOVI_RIGHT_KEY_A_READ | TOVI_RIGHT_KEY_A_READ << 16), 0U);
        // The flag tells of the sector: a data block of it carries it too.
        EXPECT_EQ(rights_of(access, 0) & TOVI_RIGHTS_KEY_B_READABLE, readable) << c.code;
    }
}

// Byte 9 is the card's general-purpose byte: it holds no rights and is not checked.
TEST(AccessRights, ByteNineChangesNothing) {
    for (unsigned char byte9 : {0x00, 0x69, 0xFF}) {
        EXPECT_EQ(rights_of(access_bytes({6, 1, 0, 3}, byte9), 0),
                  rights_of(access_bytes({6, 1, 0, 3}), 0));
        EXPECT_EQ(rights_of(access_bytes({6, 1, 0, 3}, byte9), 3),
                  rights_of(access_bytes({6, 1, 0, 3}), 3));
    }
}

// Any one bit flipped in bytes 6 to 8 breaks a nibble's complement: refused, as the
// access-condition report refuses it, and the output is left alone.
TEST(AccessRights, EveryOneBitFlipIsInconsistentAndLeavesTheOutput) {
    const Bytes good = access_bytes({0, 4, 6, 3});
    for (int bit = 0; bit < 24; ++bit) {
        Bytes bad = good;
        bad[bit / 8] = static_cast<unsigned char>(bad[bit / 8] ^ (1U << (bit % 8)));
        unsigned rights = 0x12345678;
        EXPECT_EQ(tovi_access_rights(bad.data(), 0, &rights), TOVI_E_ACCESS_BITS) << bit;
        EXPECT_EQ(rights, 0x12345678U);
        char hex[9];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", bad[0], bad[1], bad[2], bad[3]);
        char report[923];
        EXPECT_EQ(tovi_CheckControl(hex, report), TOVI_CONTROL_INCONSISTENT) << hex;
    }
}

TEST(AccessRights, RefusesNullsAndBlocksOutsideTheSector) {
    const Bytes transport = {0xFF, 0x07, 0x80, 0x69};
    unsigned rights = 7;
    EXPECT_EQ(tovi_access_rights(nullptr, 0, &rights), TOVI_E_ARGUMENT);
    EXPECT_EQ(tovi_access_rights(transport.data(), 0, nullptr), TOVI_E_ARGUMENT);
    for (int block : {-1, 4, 7, 1 << 30}) {
        EXPECT_EQ(tovi_access_rights(transport.data(), block, &rights), TOVI_E_RANGE) << block;
    }
    EXPECT_EQ(rights, 7U);
    EXPECT_STREQ(tovi_strerror(TOVI_E_ACCESS_BITS),
                 "inconsistent access bits (a nibble not beside its complement)");
}

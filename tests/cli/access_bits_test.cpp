// The access-bit encoder and decoder behind `acl --encode`, `access` and the dump table.
#include "access_bits.h"

#include <gtest/gtest.h>

namespace tovi::cli {
namespace {

// One known trailer: the four codes with the last one for the trailer itself, the free fourth
// byte, and the expected eight hex digits.
struct EncodeCase {
    AccessCodes codes;
    std::uint8_t user_byte;
    const char* bits;
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, GivesTheTrailerBytes) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(access_bits_text(encode_access_bits(c.codes, c.user_byte)), c.bits);
    // Decoding starts from the expected text, not from the encoder's output, so a mistake made
    // alike in both directions would still show.
    const auto decoded = decode_access_bits(*parse_access_bits(c.bits));
    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, c.codes);
}

// In the last case each code has one bit set. Codes 1, 2 and 4 give the high bits 0100, the middle
// bits 0010 and the low bits 0001, that is 4, 2 and 1. The bytes pair them with their inverses: D
// B (not 2, not 4), 4 E (4, not 1) and 1 2, so DB4E12.
INSTANTIATE_TEST_SUITE_P(KnownCards, EncodeTest,
                         ::testing::Values(EncodeCase{{0, 0, 0, 1}, 0x69, "FF078069"},
                                           EncodeCase{{0, 0, 0, 3}, 0x69, "7F078869"},
                                           EncodeCase{{6, 6, 6, 3}, 0x69, "08778F69"},
                                           EncodeCase{{0, 0, 0, 0}, 0x00, "FF0F0000"},
                                           EncodeCase{{7, 7, 7, 7}, 0xAB, "00F0FFAB"},
                                           EncodeCase{{1, 2, 4, 0}, 0x69, "DB4E1269"}));

TEST(AccessBits, EveryCombinationOfCodesDecodesToItself) {
    // Four codes of three bits make 8 x 8 x 8 x 8 = 4096 combinations. For example, 1234 unpacks
    // to the codes 2, 2, 3, 2.
    for (int packed = 0; packed < 4096; ++packed) {
        const AccessCodes codes = {
            static_cast<std::uint8_t>(packed & 7), static_cast<std::uint8_t>(packed >> 3 & 7),
            static_cast<std::uint8_t>(packed >> 6 & 7), static_cast<std::uint8_t>(packed >> 9 & 7)};
        const auto decoded = decode_access_bits(encode_access_bits(codes, 0x69));
        ASSERT_TRUE(decoded) << packed;
        ASSERT_EQ(*decoded, codes) << packed;
    }
}

// Each code bit is stored once plain and once inverted, so a single flip among these 24 bits
// always breaks a pair.
TEST(AccessBits, AnySingleFlippedBitOfBytesSixToEightIsInconsistent) {
    const AccessBits transport = *parse_access_bits("FF078069");
    for (int byte = 0; byte < 3; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            AccessBits broken = transport;
            broken[byte] = static_cast<std::uint8_t>(broken[byte] ^ (1 << bit));
            EXPECT_FALSE(decode_access_bits(broken)) << byte << ":" << bit;
        }
    }
    // The fourth byte has no inverted copy, so changing it must leave the codes readable.
    AccessBits other_user_byte = transport;
    other_user_byte[3] = 0x00;
    EXPECT_TRUE(decode_access_bits(other_user_byte));
}

TEST(AccessBits, CodesAreADigitOrThreeBits) {
    // Length picks the reading: one character is a digit from 0 to 7, three are binary, so "011"
    // is 3. "012" has a digit that is not binary and "0111" fits neither form. Both {} and nullopt
    // expect no value.
    const std::pair<const char*, std::optional<std::uint8_t>> cases[] = {
        {"0", 0},     {"7", 7},  {"011", 3}, {"111", 7},
        {"100", 4},   {"8", {}}, {"", {}},   {"012", std::nullopt},
        {"0111", {}}, {"x", {}}};
    for (const auto& [text, code] : cases) {
        EXPECT_EQ(parse_access_code(text), code) << text;
    }
    EXPECT_EQ(access_code_bits(3), "011");
    EXPECT_EQ(access_code_bits(4), "100");
}

TEST(AccessBits, WhatEachTrailerCodeStillAllows) {
    // code: key B readable, access bits writable, nothing writable at all.
    const struct {
        std::uint8_t code;
        bool key_b_readable, bits_writable, frozen;
    } cases[] = {{0, true, false, false}, {1, true, true, false},   {2, true, false, true},
                 {3, false, true, false}, {4, false, false, false}, {5, false, true, false},
                 {6, false, false, true}, {7, false, false, true}};
    // Codes 0 and 4 show that locked access bits do not mean frozen: something else in the trailer
    // can still be written. Only 2, 6 and 7 are frozen.
    for (const auto& c : cases) {
        EXPECT_EQ(key_b_readable(c.code), c.key_b_readable) << int(c.code);
        EXPECT_EQ(access_bits_writable(c.code), c.bits_writable) << int(c.code);
        EXPECT_EQ(trailer_frozen(c.code), c.frozen) << int(c.code);
    }
}

TEST(AccessBits, DescriptionsNameWhoMay) {
    // Whole strings are compared, so wording and order are fixed too. In the brief form a dash
    // stands for no key: code 3 leaves only reading and writing, both with key B.
    EXPECT_EQ(describe_data_code(0), "read AB, write AB, increment AB, decrement AB");
    EXPECT_EQ(describe_data_code(6), "read AB, write B, increment B, decrement AB");
    EXPECT_EQ(describe_trailer_code(1),
              "key A write A, access bits read A write A, key B read A write A");
    EXPECT_EQ(brief_data_code(3), "rB wB i- d-");
}

}  // namespace
}  // namespace tovi::cli

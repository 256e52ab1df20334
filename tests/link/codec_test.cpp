// The hex codec: upper-case encoding, lax decoding that never refuses, odd and empty counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/hex.h"
#include "tovi.h"

namespace {

// Calls the C entry points BCDtoASC, ASCtoBCD and ASCtoNibbles on small local buffers, and
// tovi::digit_value directly for the rule on single characters. Where a bound matters, the output
// is filled with a marker first, so a test sees both what was written and that the next byte
// stayed. The tests share no state and open no port.
TEST(Codec, EncodesUpperCaseAndTerminates) {
    const unsigned char bytes[] = {0x00, 0x9F, 0xA0, 0xFF};
    // Four bytes give eight digits and a NUL at index 8, so index 9 must keep its marker.
    char text[10];
    std::memset(text, 'x', sizeof text);
    BCDtoASC(bytes, text, 4);
    EXPECT_STREQ(text, "009FA0FF");
    EXPECT_EQ(text[9], 'x');
}

TEST(Codec, EncodesOnlyTheTerminatorForCountZeroOrBelow) {
    for (int count : {0, -1, -100}) {
        char text[4] = {'a', 'b', 'c', 'd'};
        BCDtoASC(reinterpret_cast<const unsigned char*>("\x12"), text, count);
        EXPECT_EQ(text[0], '\0') << count;
        EXPECT_EQ(text[1], 'b') << count;
    }
}

struct DecodeCase {
    const char* text;
    int count;
    std::vector<unsigned char> bytes;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" " << c.count;
}

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesTheBytesAndReturnsTheCount) {
    const auto& c = GetParam();
    unsigned char out[8];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(ASCtoBCD(c.text, out, c.count), c.count);
    for (std::size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(out[i], c.bytes[i]) << i;
    // For the counts 0 and -2 the expected bytes are empty, so this checks that out[0] itself was
    // left alone.
    EXPECT_EQ(out[c.bytes.size()], 0xEE) << "wrote past (count + 1) / 2 bytes";
}

// A pair gives 16 * high + low modulo 256: "GG" is 16 * 16 + 16 = 272, which leaves 0x10, and "z:"
// is 35 * 16 + 3 = 563, which leaves 0x33.
INSTANTIATE_TEST_SUITE_P(
    Lax, Decode,
    ::testing::Values(DecodeCase{"1a2B", 4, {0x1A, 0x2B}},
                      DecodeCase{"ABC", 3, {0xAB, 0xC0}},  // last low nibble from the NUL
                      DecodeCase{"1G", 2, {0x20}},         // G is 16: carries into the high nibble
                      DecodeCase{"G1", 2, {0x01}},         // 16 * 16 wraps modulo 256
                      DecodeCase{"GG", 2, {0x10}}, DecodeCase{"  ", 2, {0x00}},
                      DecodeCase{"z:", 2, {0x33}},  // z is 35, ':' is 3
                      DecodeCase{"\xB5\x39", 2, {0x59}}, DecodeCase{"12", 0, {}},
                      DecodeCase{"12", -2, {}}));

TEST(Codec, DigitValuesFollowTheFixedRule) {
    struct {
        char c;
        int value;
    } cases[] = {{'0', 0},  {'9', 9}, {'A', 10}, {'f', 15}, {'G', 16},   {'g', 16},
                 {'z', 35}, {':', 3}, {' ', 0},  {'\0', 0}, {'\xB5', 5}, {'\x80', 0}};
    // ':' (58) gives 3 as 'A' (65) gives 10: both are the character code minus 55.
    for (const auto& c : cases) EXPECT_EQ(tovi::digit_value(c.c), c.value) << int(c.c);
}

TEST(Codec, NibblesGiveFullValuesAndNoTerminator) {
    unsigned char values[6];
    std::memset(values, 0xEE, sizeof values);
    ASCtoNibbles("0F9aG", values, 5);
    // One output byte per character: G stays 16 instead of being cut to a nibble, and the sixth
    // byte keeps its marker.
    EXPECT_EQ(std::vector<int>(values, values + 6), (std::vector<int>{0, 15, 9, 10, 16, 0xEE}));
    ASCtoNibbles("12", values, 0);
    // The 0 is left from the call before; had count 0 stored anything for '1', it would be 1.
    EXPECT_EQ(values[0], 0);
}

TEST(Codec, EveryByteRoundTrips) {
    unsigned char bytes[256];
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i);
    std::string text(513, '\0');
    BCDtoASC(bytes, text.data(), 256);
    unsigned char back[256];
    ASCtoBCD(text.c_str(), back, 512);
    EXPECT_EQ(std::memcmp(bytes, back, 256), 0);
}

}  // namespace

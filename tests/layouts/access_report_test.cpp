// The access-condition report against golden files made apart from the library, and the
// consistency test that guards it: a refused text leaves the caller's buffer exactly as it was.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "card/access_bits.h"
#include "tovi.h"

namespace {

// Runs tovi_CheckControl on access-bit texts and compares what it writes with golden files, then
// checks the decoded codes through DecodeControlBits. Report tests write into a Buffer preset to
// kFill, so a byte the library touches shows. A golden file and Buffer::report() both hold the 922
// characters plus the closing NUL, which lets one string comparison cover the terminator too. The
// GoldenReport tests derive their inputs from the valid texts in kGoldenInputs by changing case,
// digits or place in memory.
constexpr std::size_t kReportBytes = 922;
constexpr char kFill = '#';
const char* const kGoldenInputs[] = {"FF078069", "7F078800", "08778F69"};

// Binary mode keeps the newlines as stored. A file that cannot be opened gives an empty string,
// which the size check in the first GoldenReport test reports.
std::string golden(const std::string& bits) {
    std::ifstream in(std::string(TOVI_GOLDEN_DIR) + "/" + bits + ".bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A report buffer with room to spare, filled so that every byte written shows.
struct Buffer {
    std::vector<char> bytes = std::vector<char>(1200, kFill);
    char* data() { return bytes.data(); }
    bool untouched() const {
        for (char c : bytes) {
            if (c != kFill) return false;
        }
        return true;
    }
    // The length is passed explicitly because the NUL belongs to the result; building from the
    // pointer alone would stop before it.
    std::string report() const { return std::string(bytes.data(), kReportBytes + 1); }
};

std::string report_of(const std::string& bits) {
    Buffer out;
    EXPECT_EQ(tovi_CheckControl(bits.c_str(), out.data()), TOVI_CONTROL_OK) << bits;
    return out.report();
}

class GoldenReport : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenReport, MatchesByteForByteAndStopsAfterTheNul) {
    const std::string expected = golden(GetParam());
    ASSERT_EQ(expected.size(), kReportBytes + 1) << "golden file missing or damaged";
    Buffer out;
    ASSERT_EQ(tovi_CheckControl(GetParam(), out.data()), TOVI_CONTROL_OK);
    EXPECT_EQ(out.report(), expected);
    EXPECT_EQ(out.bytes[kReportBytes + 1], kFill);
}

TEST_P(GoldenReport, LowerCaseGivesTheSameReport) {
    std::string lower = GetParam();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(report_of(lower), golden(GetParam()));
}

TEST_P(GoldenReport, TheLastTwoCharactersChangeNothing) {
    const std::string expected = golden(GetParam());
    // The x and z are no hex digits: characters 6 and 7 may be anything. 18 by 18 choices give 324
    // texts for each input.
    const std::string digits = "0123456789ABCDEFxz";
    for (char a : digits) {
        for (char b : digits) {
            std::string bits = GetParam();
            bits[6] = a;
            bits[7] = b;
            ASSERT_EQ(report_of(bits), expected) << bits;
        }
    }
}

TEST_P(GoldenReport, AnyOneOfTheFirstSixChangedToAnotherDigitIsRefusedUntouched) {
    const std::string digits = "0123456789ABCDEF";
    for (int position = 0; position < 6; ++position) {
        for (char digit : digits) {
            std::string bits = GetParam();
            // The unchanged digit would leave a valid text. The other 15 break the tie between a
            // digit and its complement: in FF078069 characters 0 and 5, 1 and 2, 3 and 4 each add
            // up to 15.
            if (bits[position] == digit) continue;
            bits[position] = digit;
            Buffer out;
            EXPECT_EQ(tovi_CheckControl(bits.c_str(), out.data()), TOVI_CONTROL_INCONSISTENT)
                << bits;
            EXPECT_TRUE(out.untouched()) << bits;
        }
    }
}

TEST_P(GoldenReport, TheTextMayLieInsideTheReportBuffer) {
    // Offset 918 lays the nine bytes of the text across the report's end at 922, the others inside
    // the report. The eight characters must be taken up before the report overwrites them.
    for (std::size_t offset :
         {std::size_t{0}, std::size_t{11}, std::size_t{500}, kReportBytes - 4}) {
        Buffer out;
        std::memcpy(out.data() + offset, GetParam(), 9);
        ASSERT_EQ(tovi_CheckControl(out.data() + offset, out.data()), TOVI_CONTROL_OK) << offset;
        EXPECT_EQ(out.report(), golden(GetParam())) << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, GoldenReport, ::testing::ValuesIn(kGoldenInputs));

TEST(AccessReport, TrailerCodesSixAndSevenGiveTheSameText) {
    // C1 and C2 hold the trailer bit in both; only C3 differs (trailer code 6 against 7).
    const std::string six = report_of("778F0869");
    const std::string seven = report_of("77878869");
    EXPECT_EQ(six, seven);
    EXPECT_NE(six.find("|BLOCK3    |Never |Never |KeyA/B|Never |Never |Never |\n"),
              std::string::npos);
}

TEST(AccessReport, EveryConsistentInputIs922Bytes) {
    const char* digits = "0123456789ABCDEF";
    for (int c1 = 0; c1 < 16; ++c1) {
        for (int c2 = 0; c2 < 16; ++c2) {
            for (int c3 = 0; c3 < 16; ++c3) {
                // Each nibble stands once plain and once as its complement, with bit b belonging
                // to block b. With c1 = 0, c2 = 0 and c3 = 8 this builds FF078069.
                const char bits[] = {digits[15 - c2],
                                     digits[15 - c1],
                                     digits[c1],
                                     digits[15 - c3],
                                     digits[c3],
                                     digits[c2],
                                     '6',
                                     '9',
                                     '\0'};
                Buffer out;
                ASSERT_EQ(tovi_CheckControl(bits, out.data()), TOVI_CONTROL_OK) << bits;
                ASSERT_EQ(std::strlen(out.data()), kReportBytes) << bits;
            }
        }
    }
}

TEST(AccessReport, ReadsExactlyEightCharacters) {
    // No terminator after the eighth character: the sanitizer would catch a read past it.
    auto bits = std::make_unique<char[]>(8);
    std::memcpy(bits.get(), "FF078069", 8);
    Buffer out;
    ASSERT_EQ(tovi_CheckControl(bits.get(), out.data()), TOVI_CONTROL_OK);
    EXPECT_EQ(out.report(), golden("FF078069"));
}

TEST(AccessReport, AShortTextIsRefusedWithoutReadingPastItsEnd) {
    for (const char* text : {"", "F", "FF0780", "FF07806"}) {
        const std::size_t size = std::strlen(text) + 1;
        auto bits = std::make_unique<char[]>(size);
        // The copy fills the allocation up to the NUL. The digits of FF0780 and FF07806 agree with
        // each other, so their length alone gets them refused.
        std::memcpy(bits.get(), text, size);
        Buffer out;
        EXPECT_EQ(tovi_CheckControl(bits.get(), out.data()), TOVI_CONTROL_INCONSISTENT) << text;
        EXPECT_TRUE(out.untouched()) << text;
    }
}

struct DecodeCase {
    const char* bits;
    int result;
    // C1, C2 and C3 weigh 4, 2 and 1. In 08778F69 they are 7, F and 8: bit 0 is 1, 1, 0, code 6
    // for block 0, and bit 3 is 0, 1, 1, code 3 for the trailer. Not compared when result is
    // nonzero.
    unsigned char codes[4];
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesTheAccessCodeOfEachBlock) {
    const DecodeCase& c = GetParam();
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_EQ(DecodeControlBits(c.bits, &out[0], &out[1], &out[2], &out[3]), c.result);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i], c.result == 0 ? c.codes[i] : 0xEE) << c.bits << " output " << i;
    }
}

// In GF0F0V00 the values 16 and 31 of characters 0 and 5 differ in exactly the low four bits, as a
// digit and its complement do. Those bits of 31 set C2 in all four blocks, hence code 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decode,
    ::testing::Values(
        DecodeCase{"FF078069", 0, {0, 0, 0, 1}},  // transport configuration
        DecodeCase{"7F078800", 0, {0, 0, 0, 3}}, DecodeCase{"08778F69", 0, {6, 6, 6, 3}},
        DecodeCase{"ff078069", 0, {0, 0, 0, 1}},
        // One block at a time: C1 C2 C3 all set in block b only gives code 7 there.
        DecodeCase{"EE1E1100", 0, {7, 0, 0, 0}}, DecodeCase{"DD2D2200", 0, {0, 7, 0, 0}},
        DecodeCase{"BB4B4400", 0, {0, 0, 7, 0}}, DecodeCase{"77878800", 0, {0, 0, 0, 7}},
        // 'G' decodes to 16 and 'V' to 31: consistent by value, so not refused.
        DecodeCase{"GF0F0V00", 0, {2, 2, 2, 2}}, DecodeCase{"GF0F0F00", 1, {}},  // first test fails
        DecodeCase{"FE078069", 1, {}},  // second test fails
        DecodeCase{"FF068069", 1, {}},  // third test fails
        DecodeCase{"FF0780", 1, {}}));  // too short

}  // namespace

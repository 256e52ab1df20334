// The access-condition report against the card's rights table: every word in a block's row
// follows from the table, so a table and a report that drift apart fail here. Links the
// rulebook alone, so it also shows that the rulebook stands without the rest of the library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "card/access_report.h"
#include "card/access_rights.h"

namespace {

using tovi::card::Keys;

// The report has three words. A right of key A alone (only in trailers whose key B is
// readable, where key B is data and opens nothing) reads as "KeyA/B" like a right of both keys.
std::string report_word(Keys who) {
    switch (who) {
        case Keys::none:
            return "Never";
        case Keys::b:
            return "KeyB";
        case Keys::a:
        case Keys::a_or_b:
            return "KeyA/B";
    }
    return "?";
}

std::vector<std::string> report_lines(const tovi::card::AccessCodes& codes) {
    const tovi::card::AccessBytes bytes = tovi::card::encode_access_codes(codes);
    char bits[9];
    std::snprintf(bits, sizeof bits, "%02X%02X%02X69", bytes[0], bytes[1], bytes[2]);
    std::string report(923, '#');
    EXPECT_TRUE(tovi::card::write_access_report(bits, report.data())) << bits;
    std::vector<std::string> lines;
    std::istringstream in(report.substr(0, report.find('\0')));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The words of a row "|LABEL     |cell|cell|...|" after its label, spaces trimmed.
std::vector<std::string> row_words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string cell;
    std::getline(in, cell, '|');  // before the first bar
    std::getline(in, cell, '|');  // the label
    while (std::getline(in, cell, '|')) {
        words.push_back(cell.substr(0, cell.find_last_not_of(' ') + 1));
    }
    return words;
}

std::vector<std::string> data_words(std::uint8_t code) {
    const tovi::card::DataRights r = tovi::card::data_rights(code);
    return {report_word(r.read), report_word(r.write), report_word(r.increment),
            report_word(r.decrement)};
}

std::vector<std::string> trailer_words(std::uint8_t code) {
    const tovi::card::TrailerRights r = tovi::card::trailer_rights(code);
    return {report_word(r.key_a_read), report_word(r.key_a_write), report_word(r.bits_read),
            report_word(r.bits_write), report_word(r.key_b_read),  report_word(r.key_b_write)};
}

// Lines of the report (counting from 0) that hold the rows of blocks 0, 1, 2 and the trailer.
constexpr int kRowLine[4] = {4, 6, 8, 16};
const char* const kLabels[4] = {"|BLOCK0    ", "|BLOCK1    ", "|BLOCK2    ", "|BLOCK3    "};

// Every data code in every block position and every trailer code: the three data blocks get
// three different codes each time, so a row taken from the wrong block shows too.
TEST(ReportRights, EveryRowSaysWhatTheTableGrants) {
    for (int data = 0; data < 8; ++data) {
        for (int trailer = 0; trailer < 8; ++trailer) {
            const tovi::card::AccessCodes codes = {
                static_cast<std::uint8_t>(data), static_cast<std::uint8_t>((data + 3) % 8),
                static_cast<std::uint8_t>((data + 5) % 8), static_cast<std::uint8_t>(trailer)};
            const std::vector<std::string> lines = report_lines(codes);
            ASSERT_EQ(lines.size(), 18U);
            for (int block = 0; block < 4; ++block) {
                SCOPED_TRACE("codes " + std::to_string(data) + "/" + std::to_string(trailer) +
                             ", block " + std::to_string(block));
                const std::string& line = lines[kRowLine[block]];
                ASSERT_EQ(line.rfind(kLabels[block], 0), 0U) << line;
                const auto expected =
                    block < 3 ? data_words(codes[block]) : trailer_words(codes[block]);
                EXPECT_EQ(row_words(line), expected) << line;
            }
        }
    }
}

// The report's "KeyA/B" for a right of key A alone is only sound while the table grants key A
// alone nowhere but in trailers whose key B is readable.
TEST(ReportRights, KeyAAloneOnlyWhereKeyBIsReadable) {
    for (std::uint8_t code = 0; code < 8; ++code) {
        const tovi::card::TrailerRights r = tovi::card::trailer_rights(code);
        for (Keys who : {r.key_a_read, r.key_a_write, r.bits_read, r.bits_write, r.key_b_read,
                         r.key_b_write}) {
            if (who == Keys::a) {
                EXPECT_TRUE(tovi::card::key_b_readable(code)) << "trailer code " << int{code};
            }
        }
        const tovi::card::DataRights d = tovi::card::data_rights(code);
        for (Keys who : {d.read, d.write, d.increment, d.decrement}) {
            EXPECT_NE(who, Keys::a) << "data code " << int{code};
        }
    }
}

}  // namespace

// Key dictionaries, the report's UTF-8 form and the block table.
#include <gtest/gtest.h>

#include "block_table.h"
#include "hex_text.h"
#include "key_dictionary.h"
#include "progress_line.h"
#include "report_text.h"

namespace tovi::cli {
namespace {

std::vector<std::string> key_texts(const std::vector<Key>& keys) {
    std::vector<std::string> texts;
    for (const Key& key : keys) texts.push_back(to_hex(key));
    return texts;
}

TEST(KeyDictionary, TakesKeysInOrderOnceSkippingCommentsAndBlanks) {
    // Five key lines give four keys: the lower-case ffffffffffff repeats the first one. Letter
    // case, surrounding blanks, a carriage return and a comment after the key make no difference.
    const auto parsed = read_key_dictionary(
        "# transport and common keys\n"
        "FFFFFFFFFFFF\n"
        "\n"
        "  a0a1a2a3a4a5   # MAD key, lower case, blanks around\r\n"
        "\tD3F7D3F7D3F7\n"
        "ffffffffffff\n"
        "# the end, no newline after the last key\n"
        "000000000000");
    ASSERT_TRUE(parsed) << parsed.error;
    EXPECT_EQ(key_texts(*parsed.value), (std::vector<std::string>{"FFFFFFFFFFFF", "A0A1A2A3A4A5",
                                                                  "D3F7D3F7D3F7", "000000000000"}));
}

TEST(KeyDictionary, NamesTheFirstLineThatIsNoKey) {
    const std::pair<const char*, const char*> cases[] = {
        {"FFFFFFFFFFFF\nFFFFFFFFFFF\n", "line 2"},
        {"# x\n\nFFFFFFFFFFFFF\n", "line 3"},
        {"FFFFFFFFFFFG\n", "line 1"},
        {"FF FF FF FF FF FF\n", "line 1"},
        {"FFFFFFFFFFFF FFFFFFFFFFFF\n", "line 1"},
    };
    for (const auto& [text, where] : cases) {
        const auto parsed = read_key_dictionary(text);
        EXPECT_FALSE(parsed) << text;
        EXPECT_NE(parsed.error.find(where), std::string::npos) << parsed.error;
    }
    // Text without a key is a valid, empty dictionary, not an error.
    EXPECT_TRUE(read_key_dictionary(""));
}

TEST(KeyDictionary, TheFoundKeysFileIsADictionaryOfThoseKeys) {
    CardImage image;
    image.uid = Uid{1, 2, 3, 4};
    // Sectors 0 and 9 share this key, so the file must hold it once, with both sectors named in
    // its comment.
    image.keys[0].key_a = Key{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    image.keys[7].key_b = Key{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    image.keys[9].key_a = Key{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::string text = write_found_keys(image);
    // MIFARE Classic Tool takes lines of exactly 12 hex digits: each key once, alone on its
    // line, where it was found on a comment line of its own.
    EXPECT_NE(text.find("# key A of sectors 0, 9\nFFFFFFFFFFFF\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# key B of sector 7\nA0A1A2A3A4A5\n"), std::string::npos) << text;
    std::string_view rest = text;
    while (!rest.empty()) {
        // take_line cuts the line off the front of `rest`, which is what ends the loop.
        const std::string_view line = take_line(rest);
        EXPECT_TRUE(line.front() == '#' || line.size() == 12) << "\"" << line << "\"";
    }
    const auto parsed = read_key_dictionary(text);
    ASSERT_TRUE(parsed) << parsed.error;
    EXPECT_EQ(key_texts(*parsed.value), (std::vector<std::string>{"FFFFFFFFFFFF", "A0A1A2A3A4A5"}));
}

TEST(KeyDictionary, TheReadMarkSaysWhatARawDumpDidNotReadOrFind) {
    CardImage image;
    image.uid = Uid{1, 2, 3, 4};
    for (int block = 0; block < kBlockCount; ++block) image.known[block] = true;
    for (auto& keys : image.keys) keys = SectorKeys{Key{}, Key{}};  // zeros: real keys
    // Sector 5 covers blocks 20 to 23. Block 21 is unknown, 22 is half known, and its trailer 23
    // lacks just the key B bytes. The mark lists 21 and 22 as not read but leaves out 23, whose
    // gap the line about key B reports.
    image.known[21] = false;
    image.known[22] = KnownBytes::range(0, 8);
    image.known[23] = image.known[23].without(kKeyBBytes);
    image.keys[5].key_b.reset();
    image.known[39] = false;  // sector 9 not read at all
    image.keys[9] = SectorKeys{};
    const std::string text = write_found_keys(image);
    EXPECT_NE(text.find("# not read, zeros in a raw dump: blocks 21-22, 39\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("# key B not found: sectors 5, 9\n"), std::string::npos) << text;

    // The mark is read back from the comment lines that read_key_dictionary skips, so one text
    // serves both readers.
    const auto mark = read_mark_of(text);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->uid, image.uid);
    // What the raw dump reads back as: every byte known, the keys as its trailers hold them.
    CardImage raw;
    for (int block = 0; block < kBlockCount; ++block) raw.known[block] = true;
    for (auto& keys : raw.keys) keys = SectorKeys{Key{}, Key{}};
    apply_read_mark(*mark, raw);
    EXPECT_TRUE(raw.known[21].none());
    // Half of block 22 was known, but the mark names whole blocks, so the block comes back with no
    // known byte.
    EXPECT_TRUE(raw.known[22].none());
    EXPECT_TRUE(raw.known[20].all());
    EXPECT_FALSE(raw.known[39].covers(kAccessBitsBytes));
    EXPECT_FALSE(raw.keys[5].key_b);
    EXPECT_TRUE(raw.keys[5].key_a);
    EXPECT_FALSE(raw.keys[9].key_a);
    EXPECT_EQ(raw.keys[0].key_a, Key{});
    EXPECT_FALSE(read_mark_of("FFFFFFFFFFFF\n")) << "a dictionary of the user has no mark";
    // Block 70 lies past the end of the card, so the whole mark is refused, though its first line
    // is well formed.
    EXPECT_FALSE(
        read_mark_of("# keys found on card 01020304\n# not read, zeros in a raw dump: "
                     "blocks 70\n"));
}

TEST(ReportText, ConvertsTheTwoWideCharactersToUtf8) {
    // A3 BA becomes the full-width colon U+FF1A and A1 AA the dash U+2014; anything else outside
    // ASCII becomes U+FFFD. In the last case a single byte is replaced and the y after it stays.
    const std::pair<std::string, std::string> cases[] = {
        {"BLOCK012\xA3\xBA\n", "BLOCK012\xEF\xBC\x9A\n"},
        {"\xA1\xAA\xA1\xAA\n", "\xE2\x80\x94\xE2\x80\x94\n"},
        {"|KeyA/B    |Never     |\n", "|KeyA/B    |Never     |\n"},
        {"\xB0\xA1", "\xEF\xBF\xBD"},  // another character of the code page: one replacement
        {"x\xA1", "x\xEF\xBF\xBD"},    // a lead byte cut off at the end
        {"\x80y", "\xEF\xBF\xBDy"},    // no lead byte at all
    };
    for (const auto& [cp936, utf8] : cases) EXPECT_EQ(cp936_report_to_utf8(cp936), utf8);
}

TEST(BlockTable, RowShowsHexAsciiAndMarksUnknownBytes) {
    Block content{};
    const std::string text = "Hello, card!";
    // The text fills bytes 0 to 11. The zeros after it and the 7F at the end are not printable, so
    // the text column shows four dots.
    std::copy(text.begin(), text.end(), content.begin());
    content[15] = 0x7F;
    EXPECT_EQ(block_row(4, content, true, "000 rAB wAB iAB dAB"),
              "  4  48 65 6C 6C 6F 2C 20 63 61 72 64 21 00 00 00 7F  |Hello, card!....|  "
              "000 rAB wAB iAB dAB\n");
    // The same content is passed again, but with `known` false none of it may show.
    EXPECT_EQ(block_row(63, content, false, "unreadable"),
              " 63  ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ??  |????????????????|  "
              "unreadable\n");
}

TEST(BlockTable, AccessColumnComesFromTheSectorTrailer) {
    CardImage image;
    // In 7F 07 88, C1 is the high half of the second byte (0), C2 the low half of the third (8)
    // and C3 its high half (8). Bit 3 of each gives the trailer 011; bits 0 to 2 give the data
    // blocks 000.
    const Block transport = *parse_hex_array<Block>("FFFFFFFFFFFF7F078869FFFFFFFFFFFF");
    image.blocks[7] = transport;
    image.known[7] = true;
    EXPECT_EQ(block_access_column(image, 5), "000 rAB wAB iAB dAB");
    EXPECT_EQ(block_access_column(image, 7), "011 A:wB bits:rAB,wB B:r-,wB");
    EXPECT_EQ(block_access_column(image, 9), "");  // sector 2's trailer is unknown
    // This byte holds the inverted copies of C1 and C2. With C1 at 0 its low half must be F, so
    // zero contradicts the other bytes.
    image.blocks[7][6] = 0;
    EXPECT_EQ(block_access_column(image, 5), "blocked: inconsistent access bits");
}

}  // namespace
}  // namespace tovi::cli

namespace tovi::cli {
namespace {

// The progress line never wraps, so a narrow terminal keeps one line that is redrawn.
TEST(ProgressLine, FitsTheTerminalAndShowsTimeSoFarAndLeft) {
    const std::string detail = "sector 5 key A 3/30 FFFFFFFFFFFF";
    // The line must stay shorter than the terminal is wide, and even at 20 columns it still begins
    // with the label.
    for (int columns : {20, 40, 60, 80, 200}) {
        const std::string line = progress_line("dump", 4, 16, detail, 12.0, columns);
        EXPECT_LT(line.size(), static_cast<std::size_t>(columns)) << columns << ": " << line;
        EXPECT_EQ(line.rfind("dump", 0), 0u) << line;
    }
    // 4 of 16 steps fill 8 of the bar's 32 places. They took 12 seconds, 3 each, so the 12 steps
    // left are estimated at 36 seconds.
    const std::string wide = progress_line("dump", 4, 16, detail, 12.0, 200);
    EXPECT_NE(wide.find("[########........................]"), std::string::npos) << wide;
    EXPECT_NE(wide.find("4/16 0:12 ~0:36 left sector 5"), std::string::npos) << wide;
    // With no step done there is no pace to estimate from, so no time left is shown.
    EXPECT_EQ(progress_line("dump", 0, 16, "", 0.2, 80).find("left"), std::string::npos);
    // 3723 is 3600 + 2 * 60 + 3. The hours appear here but not in the short time below, which also
    // drops its fraction.
    EXPECT_EQ(clock_text(3723), "1:02:03");
    EXPECT_EQ(clock_text(7.4), "0:07");
}

}  // namespace
}  // namespace tovi::cli

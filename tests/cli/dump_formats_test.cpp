// The dump file readers and writers: round trips through each format, and the refusals of
// malformed files (the readers take untrusted files).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dump_file.h"
#include "eml_dump.h"
#include "hex_text.h"
#include "json_dump.h"
#include "raw_dump.h"

namespace tovi::cli {
namespace {

// Every block different (byte 0 its number, byte i the value i otherwise), the trailer of
// sector 4 unknown, some keys found.
CardImage sample_image() {
    CardImage image;
    // The UID differs from block 0's first bytes (00 01 02 03), so a test can tell which of the
    // two a format carried: JSON returns 1A2B3C4D, the raw form 00010203.
    image.uid = Uid{0x1A, 0x2B, 0x3C, 0x4D};
    for (int block = 0; block < kBlockCount; ++block) {
        for (int i = 0; i < kBlockSize; ++i) image.blocks[block][i] = static_cast<std::uint8_t>(i);
        // Comes after the inner loop, which put 0 in byte 0. Block 17 thus reads 11 01 02 ... 0F.
        image.blocks[block][0] = static_cast<std::uint8_t>(block);
        image.known[block] = true;
    }
    image.known[19] = false;
    // Block 19 is sector 4's trailer (4 * 4 + 3). It is zeroed to match what the readers give for
    // unknown bytes, so that whole block arrays can be compared after a round trip.
    image.blocks[19] = Block{};
    // Sectors 0 and 5 each have only one of their two keys, which lets the JSON tests see a found
    // key and a missing one side by side.
    image.keys[0].key_a = Key{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    image.keys[5].key_b = Key{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    return image;
}

TEST(RawDump, RoundTripsTheBytesAndMarksEveryBlockKnown) {
    const CardImage image = sample_image();
    const std::string bytes = write_raw_dump(image);
    ASSERT_EQ(bytes.size(), 1024u);
    // Blocks lie end to end with no separators: block 5 starts at offset 80, its byte 0 is its
    // number and its byte 3 is 3.
    EXPECT_EQ(bytes[16 * 5], 5);
    EXPECT_EQ(bytes[16 * 5 + 3], 3);
    const auto back = read_raw_dump(bytes);
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(back.value->blocks, image.blocks);
    EXPECT_EQ(back.value->uid, (Uid{0, 1, 2, 3}));  // block 0's first bytes
    // Block 19 went in as unknown and comes back known, because 1024 bare bytes have no room for a
    // mark.
    for (int block = 0; block < kBlockCount; ++block) EXPECT_TRUE(back.value->known[block]);
}

TEST(RawDump, RefusesAnyOtherSize) {
    // An empty file, one byte on either side of 1024, and a whole multiple of it: the size must
    // match exactly.
    for (std::size_t size : {0u, 1023u, 1025u, 4096u}) {
        EXPECT_FALSE(read_raw_dump(std::string(size, '\0'))) << size;
    }
}

// The sample with every byte known.
CardImage known_image() {
    CardImage image = sample_image();
    // Only the mark changes; the block keeps its zeros. With nothing unknown, the EML text is
    // block lines alone, and the line counts and offsets in the tests below rely on that.
    image.known[19] = true;
    return image;
}

TEST(EmlDump, IsSixtyFourLinesOfThirtyTwoDigits) {
    const std::string text = write_eml_dump(known_image());
    std::size_t lines = 0, start = 0;
    // Each pass measures one line up to its newline, then steps past it. Text after the last
    // newline would end the loop with start short of the size, which the last check on start
    // catches.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_EQ(end - start, 32u);
        ++lines;
    }
    EXPECT_EQ(lines, 64u);
    EXPECT_EQ(start, text.size());
    // A line takes 33 characters with its newline, so block 17 begins at offset 561. Its number 17
    // is the leading 11 in hex.
    EXPECT_EQ(text.substr(33 * 17, 32), "110102030405060708090A0B0C0D0E0F");
}

TEST(EmlDump, ReadsBackWithCrLfLowerCaseAndATrailingBlankLine) {
    const CardImage image = sample_image();
    std::string text;
    // The text is built here and not by write_eml_dump, to get lower-case digits and CR LF line
    // ends.
    for (const Block& block : image.blocks) {
        std::string line = to_hex(block);
        // std::tolower is defined only for EOF and values that fit an unsigned char, hence the
        // inner cast.
        for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        text += line + "\r\n";
    }
    const auto back = read_eml_dump(text + "\r\n");
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(back.value->blocks, image.blocks);
    // Dropping the final CR LF leaves block 63's line ended by the end of the text.
    const auto no_last_newline = read_eml_dump(text.substr(0, text.size() - 2));
    EXPECT_TRUE(no_last_newline) << no_last_newline.error;
}

TEST(EmlDump, RefusesWrongLineCountsAndDigits) {
    const std::string good = write_eml_dump(known_image());
    const std::string line(32, '0');
    // In order: one whole line (33 characters) cut off, a 65th block, a digit that is not hex, an
    // empty line after three blocks, and a first line of 33 digits. The second string is what the
    // message must contain, so the error has to name the place.
    const std::pair<std::string, std::string> cases[] = {
        {good.substr(0, good.size() - 33), "64 blocks"},
        {good + line + "\n", "line 65"},
        {"X" + good.substr(1), "line 1"},
        {good.substr(0, 33 * 3) + "\n" + good.substr(33 * 3), "line 4"},
        {good.substr(0, 32) + "0\n" + good.substr(33), "line 1"},
    };
    for (const auto& [text, where] : cases) {
        const auto parsed = read_eml_dump(text);
        EXPECT_FALSE(parsed);
        EXPECT_NE(parsed.error.find(where), std::string::npos) << parsed.error;
    }
}

TEST(JsonDump, CarriesBlocksKeysAccessBitsAndUnknownBlocks) {
    const auto document = nlohmann::json::parse(write_json_dump(sample_image()));
    EXPECT_EQ(document["Card"]["UID"], "1A2B3C4D");
    EXPECT_EQ(document["blocks"].size(), 64u);
    EXPECT_EQ(document["blocks"]["17"], "110102030405060708090A0B0C0D0E0F");
    EXPECT_EQ(document["UnknownBlocks"], nlohmann::json::array({19}));
    EXPECT_EQ(document["SectorKeys"].size(), 16u);
    EXPECT_EQ(document["SectorKeys"]["0"]["KeyA"], "FFFFFFFFFFFF");
    // A key that was not found is written as null; its sector still has an entry, so all 16 are
    // present.
    EXPECT_TRUE(document["SectorKeys"]["0"]["KeyB"].is_null());
    EXPECT_EQ(document["SectorKeys"]["5"]["KeyB"], "A0A1A2A3A4A5");
    // The access conditions are bytes 6 to 9 of the sector's trailer. Sector 1's trailer is block
    // 7, where the sample holds 06 07 08 09.
    EXPECT_EQ(document["SectorKeys"]["1"]["AccessConditions"], "06070809");
    // Each access bit is stored plain and inverted. Byte 6 is 06, so its low half calls for C1 =
    // 9, but the high half of byte 7 (07) gives 0; the copies disagree.
    EXPECT_EQ(document["SectorKeys"]["1"]["AccessConditionsText"]["block0"],
              "inconsistent access bits: sector blocked");
    // UserData is the trailer's byte 9, the last of the four.
    EXPECT_EQ(document["SectorKeys"]["2"]["AccessConditionsText"]["UserData"], "09");
    // Sector 4's trailer is unknown, so its access bits are null and not the zeros the block
    // holds.
    EXPECT_TRUE(document["SectorKeys"]["4"]["AccessConditions"].is_null());
}

TEST(JsonDump, RoundTripsBlocksKnownFlagsAndKeys) {
    const CardImage image = sample_image();
    const auto back = read_json_dump(write_json_dump(image));
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(back.value->blocks, image.blocks);
    EXPECT_EQ(back.value->known, image.known);
    // The UID must come from the Card entry here: block 0 of the sample begins 00 01 02 03.
    EXPECT_EQ(back.value->uid, image.uid);
    EXPECT_EQ(back.value->keys[0].key_a, image.keys[0].key_a);
    EXPECT_FALSE(back.value->keys[0].key_b);
    EXPECT_EQ(back.value->keys[5].key_b, image.keys[5].key_b);
}

TEST(JsonDump, TakesAMinimalDumpOfAnotherTool) {
    // Blocks the file leaves out are accepted and stay unknown, and the digits may be in lower
    // case. The longer UID is passed over without refusing the file.
    const auto parsed = read_json_dump(
        R"({"Card": {"UID": "04112233445566"}, "blocks": {"4": "00112233445566778899aabbccddeeff"}})");
    ASSERT_TRUE(parsed) << parsed.error;
    EXPECT_FALSE(parsed.value->uid);  // a 7-byte UID is another card's
    EXPECT_TRUE(parsed.value->known[4]);
    EXPECT_FALSE(parsed.value->known[5]);
    EXPECT_EQ(parsed.value->blocks[4][15], 0xFF);
}

TEST(JsonDump, RefusesMalformedDumps) {
    // Numbers one past the end (block 64, sector 16) and below zero are refused, as are digit
    // strings one short and values of the wrong type. "01" is refused too; otherwise "1" and "01"
    // could both name the same block.
    const char* cases[] = {
        "",
        "not json",
        "[]",
        R"({"Card": {}})",
        R"({"blocks": []})",
        R"({"blocks": {"64": "00000000000000000000000000000000"}})",
        R"({"blocks": {"01": "00000000000000000000000000000000"}})",
        R"({"blocks": {"-1": "00000000000000000000000000000000"}})",
        R"({"blocks": {"4": "0000000000000000000000000000000"}})",
        R"({"blocks": {"4": 5}})",
        R"({"blocks": {}, "UnknownBlocks": [64]})",
        R"({"blocks": {}, "UnknownBlocks": [-1]})",
        R"({"blocks": {}, "UnknownBlocks": 3})",
        R"({"blocks": {}, "SectorKeys": {"16": {}}})",
        R"({"blocks": {}, "SectorKeys": {"1": {"KeyA": "FFFFFFFFFFF"}}})",
        R"({"blocks": {}, "SectorKeys": {"1": {"KeyB": 7}}})",
        R"({"blocks": {}, "SectorKeys": {"1": 7}})",
    };
    for (const char* text : cases) {
        const auto parsed = read_json_dump(text);
        EXPECT_FALSE(parsed) << text;
        EXPECT_FALSE(parsed.error.empty()) << text;
    }
}

TEST(DumpFile, FormatFollowsTheExtension) {
    // Case does not matter, and only the file's own name counts: "dir.json/card" has its dot in
    // the folder, so it has no format.
    const std::pair<const char*, std::optional<DumpFormat>> cases[] = {
        {"card.bin", DumpFormat::raw},       {"CARD.MFD", DumpFormat::raw},
        {"a/b.c/card.eml", DumpFormat::eml}, {"card.json", DumpFormat::json},
        {"card.txt", std::nullopt},          {"card", std::nullopt},
        {"dir.json/card", std::nullopt},
    };
    for (const auto& [path, format] : cases) EXPECT_EQ(format_for_path(path), format) << path;
}

TEST(DumpFile, EachFormatReadsWhatItWrote) {
    const CardImage image = sample_image();
    for (DumpFormat format : {DumpFormat::raw, DumpFormat::eml, DumpFormat::json}) {
        // Only the blocks are compared, since the raw form brings back neither the unknown mark
        // nor the UID set apart from block 0.
        const auto back = read_dump(format, write_dump(format, image));
        ASSERT_TRUE(back) << format_name(format) << ": " << back.error;
        EXPECT_EQ(back.value->blocks, image.blocks) << format_name(format);
    }
}

}  // namespace
}  // namespace tovi::cli
